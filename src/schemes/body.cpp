#include "schemes/body.hpp"

#include <algorithm>
#include <optional>

#include "core/owners.hpp"

namespace ostrel::schemes {
namespace {

constexpr std::size_t first_chunk = 64 * 1024;

// Bytes left from the current position, or nothing when the stream cannot
// tell (not seekable, or seeking fails).
[[nodiscard]] std::optional<std::size_t> remaining_size(GInputStream* stream) {
  if (!G_IS_SEEKABLE(stream) || !g_seekable_can_seek(G_SEEKABLE(stream))) return std::nullopt;
  auto* seekable = G_SEEKABLE(stream);
  const goffset position = g_seekable_tell(seekable);
  if (!g_seekable_seek(seekable, 0, G_SEEK_END, nullptr, nullptr)) return std::nullopt;
  const goffset end = g_seekable_tell(seekable);
  if (!g_seekable_seek(seekable, position, G_SEEK_SET, nullptr, nullptr)) return std::nullopt;
  if (end < position) return std::nullopt;
  return static_cast<std::size_t>(end - position);
}

}  // namespace

Result<std::vector<std::uint8_t>> read_to_end(GInputStream* stream) {
  std::vector<std::uint8_t> body;
  if (stream == nullptr) return body;
  const auto known = remaining_size(stream);
  // One byte more than the known size, so the end is seen in the same read.
  std::size_t capacity = known ? *known + 1 : first_chunk;
  std::size_t filled = 0;
  for (;;) {
    body.resize(capacity);
    gsize got = 0;
    GError* raw_error = nullptr;
    const bool ok = g_input_stream_read_all(stream, body.data() + filled, capacity - filled, &got, nullptr, &raw_error);
    GErrorPtr error(raw_error);
    if (!ok) return fail(error ? error->message : "could not read the request body");
    filled += got;
    if (filled < capacity) break;  // read_all stops short only at the end
    capacity *= 2;
  }
  body.resize(filled);
  return body;
}

}  // namespace ostrel::schemes
