// The gzip-tar reader of Install on any bytes: once as they came, and once
// gzip-compressed here, so the fuzzer also reaches the tar headers behind
// the compression. The chosen entry's data goes to a memory file; no entry
// name decides where anything is written, and only permission bits are kept.
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <vector>

#include "support/fuzz_input.hpp"
#include "update/install_archive.hpp"

using namespace ostrel;

namespace {

std::vector<std::uint8_t> gzip(const std::uint8_t* data, std::size_t size) {
  z_stream stream{};
  // 15 window bits plus 16: a gzip header and trailer around the deflate data.
  OSTREL_FUZZ_CHECK(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK);
  std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(size)));
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  OSTREL_FUZZ_CHECK(deflate(&stream, Z_FINISH) == Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

void extract(std::span<const std::uint8_t> archive) {
  static const int k_fd = memfd_create("fuzz-appimage", MFD_CLOEXEC);
  OSTREL_FUZZ_CHECK(k_fd >= 0);
  OSTREL_FUZZ_CHECK(ftruncate(k_fd, 0) == 0 && lseek(k_fd, 0, SEEK_SET) == 0);
  auto entry = update::detail::extract_appimage(archive, k_fd);
  if (entry && *entry) OSTREL_FUZZ_CHECK(((*entry)->permissions & ~0777u) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  extract(std::span(data, size));
  const auto compressed = gzip(data, size);
  extract(compressed);
  return 0;
}
