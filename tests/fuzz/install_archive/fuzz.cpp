// The gzip-tar reader of Install on any bytes. The chosen entry's data goes
// to a memory file; what is written there never exceeds what the archive
// could unpack to, and nothing else on disk is touched.
#include <sys/mman.h>
#include <unistd.h>

#include "support/fuzz_input.hpp"
#include "update/install_archive.hpp"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("fuzz-appimage", MFD_CLOEXEC);
  OSTREL_FUZZ_CHECK(fd >= 0);
  OSTREL_FUZZ_CHECK(ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0);
  auto entry = update::detail::extract_appimage(std::span(data, size), fd);
  if (entry && *entry) OSTREL_FUZZ_CHECK(((*entry)->permissions & ~0777u) == 0);
  return 0;
}
