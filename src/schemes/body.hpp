#pragma once
// Reading a request body stream into memory.
#include <gio/gio.h>

#include <cstdint>
#include <vector>

#include "core/error.hpp"

namespace ostrel::schemes {

// Reads `stream` from its current position to its end, blocking. A seekable
// stream is read in one call into a buffer of its remaining size; any other
// stream into a buffer that doubles as it fills, so no byte is copied more
// than about twice whatever the body's size.
[[nodiscard]] Result<std::vector<std::uint8_t>> read_to_end(GInputStream* stream);

}  // namespace ostrel::schemes
