#pragma once
// Reading a request body stream into memory.
#include <gio/gio.h>

#include <cstdint>
#include <vector>

#include "core/error.hpp"

namespace ostrel::schemes {

// Reads `stream` from its current position to its end, blocking; no stream
// is an empty body. Large bodies (tens of MB) are read in a few large reads,
// never byte by byte.
[[nodiscard]] Result<std::vector<std::uint8_t>> read_to_end(GInputStream* stream);

}  // namespace ostrel::schemes
