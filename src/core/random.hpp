#pragma once
// Bytes from the operating system's cryptographic source: getrandom(2), with
// /dev/urandom when the system call is unavailable.
#include <cstdint>
#include <span>
#include <string>

#include "core/error.hpp"

namespace ostrel {

[[nodiscard]] Result<void> fill_random(std::span<std::uint8_t> out);

// A random unsigned 32-bit number; aborts the process only if the system has
// no random source at all (start-up has checked that it has).
[[nodiscard]] std::uint32_t random_u32();

// `count` characters drawn from [A-Za-z0-9].
[[nodiscard]] std::string random_alphanumeric(std::size_t count);

}  // namespace ostrel
