#pragma once
// Standard base64 (RFC 4648 alphabet with "+" and "/"), strict: canonical "="
// padding is required and nothing outside the alphabet, white space included,
// is accepted.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace ostrel::base64 {

[[nodiscard]] std::string encode(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string encode(std::string_view bytes);
[[nodiscard]] Result<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace ostrel::base64
