#include "schemes/body.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "core/error.hpp"
#include "core/owners.hpp"

namespace ostrel::schemes {
namespace {

// A body of unknown size is read first into a buffer on the stack: most are a
// few hundred bytes, and a zeroed heap chunk per request (whose release makes
// malloc consolidate its free lists) cost more than the rest of reading it.
constexpr std::size_t k_stack_chunk = std::size_t{16} * 1024;
constexpr std::size_t k_first_chunk = std::size_t{64} * 1024;
constexpr std::size_t k_largest_chunk = std::size_t{8} * 1024 * 1024;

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

// Fills `buffer` from `stream`; returns the count read (short only at the end).
[[nodiscard]] Result<std::size_t> fill(GInputStream* stream, std::span<std::uint8_t> buffer) {
  gsize got = 0;
  GError* raw_error = nullptr;
  const bool ok = g_input_stream_read_all(stream, buffer.data(), buffer.size(), &got, nullptr, &raw_error);
  GErrorPtr error(raw_error);
  if (!ok) return fail(error ? error->message : "could not read the request body");
  return got;
}

}  // namespace

Result<std::vector<std::uint8_t>> read_to_end(GInputStream* stream) {
  if (stream == nullptr) return std::vector<std::uint8_t>{};
  // A stream that tells its size is read in one call, into a buffer one byte
  // larger so the end is seen in the same read. Otherwise (or if it grew) the
  // chunks double up to 8 MiB and are joined once at the end: each byte is
  // copied once more, and the body is never held at more than twice its size.
  const auto known = remaining_size(stream);
  std::vector<std::vector<std::uint8_t>> chunks;
  std::size_t total = 0;
  if (!known) {
    std::array<std::uint8_t, k_stack_chunk> first;
    auto got = OSTREL_TRY(fill(stream, first));
    if (got < first.size()) return std::vector<std::uint8_t>(first.begin(), first.begin() + got);
    chunks.emplace_back(first.begin(), first.end());
    total = first.size();
  }
  for (std::size_t size = known ? *known + 1 : k_first_chunk;; size = std::min(size * 2, k_largest_chunk)) {
    auto& chunk = chunks.emplace_back(size);
    auto got = OSTREL_TRY(fill(stream, chunk));
    chunk.resize(got);
    total += got;
    if (got < size) break;
  }
  if (chunks.size() == 1) return std::move(chunks.front());
  std::vector<std::uint8_t> body;
  body.reserve(total);
  for (auto& chunk : chunks) {
    body.insert(body.end(), chunk.begin(), chunk.end());
    std::vector<std::uint8_t>().swap(chunk);
  }
  return body;
}

}  // namespace ostrel::schemes
