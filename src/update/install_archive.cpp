/*
 * Walks a gzip-compressed tar held in memory and streams the first suitable entry into a
 * descriptor that stays the caller's. The libarchive handle has a single read position, so an
 * entry's data must be taken before the next header is read. After an error the descriptor may
 * already hold part of the data.
 */
#include "update/install_archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <memory>
#include <string>

#include "core/error.hpp"
#include "update/install_detail.hpp"

namespace ostrel::update::detail {
namespace {

// Lets the unique_ptr free the reader on every way out, early returns included.
struct ArchiveReadFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReadFree>;

// Call this while the reader is alive, as the message belongs to it. libarchive may have no text
// to give, hence the fallback.
std::unexpected<UpdateError> archive_failure(archive* a) {
  const char* message = archive_error_string(a);
  return update_fail(Failure::FileSystem, message != nullptr ? message : "failed to read the archive");
}

bool is_plain_file(archive_entry* entry) {
  // A hard-link entry can carry the regular-file type; it is a link all the same.
  return archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr &&
         archive_entry_symlink(entry) == nullptr;
}

UpdateResult<void> copy_entry_data(archive* a, int fd) {
  std::array<std::uint8_t, std::size_t{64} * 1024> buffer{};
  for (;;) {
    // The fixed 64 KiB buffer keeps memory use the same for an entry of any size. Zero marks the
    // end of this entry, and negative results must be caught before the cast to size_t below.
    la_ssize_t got = archive_read_data(a, buffer.data(), buffer.size());
    if (got == 0) return {};
    if (got < 0) return archive_failure(a);
    if (int err = write_all(fd, std::span(buffer).first(static_cast<std::size_t>(got))); err != 0)
      return os_failure(err);
  }
}

}  // namespace

bool has_appimage_extension(std::string_view archive_path) {
  while (!archive_path.empty() && archive_path.back() == '/') archive_path.remove_suffix(1);
  auto slash = archive_path.rfind('/');
  auto name = slash == std::string_view::npos ? archive_path : archive_path.substr(slash + 1);
  if (name == "." || name == "..") return false;
  // The last dot counts: "a/b.tar.AppImage" has the name "b.tar.AppImage" and the extension
  // "AppImage".
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "AppImage";
}

UpdateResult<std::optional<ExtractedEntry>> extract_appimage(std::span<const std::uint8_t> archive_bytes, int fd) {
  ArchiveReader reader(archive_read_new());
  if (!reader) return os_failure(ENOMEM);
  archive* a = reader.get();
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  // Data that does not even open as a tar stream holds no entry either.
  if (archive_read_open_memory(a, archive_bytes.data(), archive_bytes.size()) != ARCHIVE_OK) return std::nullopt;

  for (;;) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(a, &entry);
    // The end of the archive, or a stream so damaged that no later entry
    // can be found: either way no entry qualifies.
    if (status == ARCHIVE_EOF || status == ARCHIVE_FATAL) return std::nullopt;
    // These two concern a single header, and the reader can still move on. ARCHIVE_WARN is not
    // listed, so such an entry is considered like a good one.
    if (status == ARCHIVE_RETRY || status == ARCHIVE_FAILED) continue;
    const char* path = archive_entry_pathname(entry);
    if (path == nullptr || !has_appimage_extension(path) || !is_plain_file(entry)) continue;

    OSTREL_TRY(copy_entry_data(a, fd));
    // The mask drops set-user-ID, set-group-ID and sticky bits: 04755 becomes 0755.
    ExtractedEntry result{static_cast<mode_t>(archive_entry_perm(entry) & 0777), std::nullopt};
    // Without this test a missing time would be taken for a real one, at the epoch.
    if (archive_entry_mtime_is_set(entry) != 0)
      result.modified = timespec{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
    return result;
  }
}

}  // namespace ostrel::update::detail
