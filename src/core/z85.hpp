#pragma once
// Z85 (ZeroMQ RFC 32): four bytes become five printable characters.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::z85 {

// The input length must be a multiple of 4; otherwise nothing is returned.
[[nodiscard]] std::optional<std::string> encode(std::span<const std::uint8_t> bytes);
// The input length must be a multiple of 5 and every character in the alphabet.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace ostrel::z85
