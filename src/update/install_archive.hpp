#pragma once
// Reading the new AppImage out of a gzip-compressed tar archive.
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string_view>

#include "update/errors.hpp"

namespace ostrel::update::detail {

// True when the last component of an archive path has the extension
// "AppImage": text after its last dot, the dot not being the first
// character ("x.AppImage" yes, ".AppImage" and "x.appimage" no).
[[nodiscard]] bool has_appimage_extension(std::string_view archive_path);

// What the chosen entry records about itself.
struct ExtractedEntry {
  mode_t permissions;  // the lowest nine mode bits
  std::optional<timespec> modified;
};

// Writes the data of the first regular-file entry named *.AppImage to `fd`.
// Entries that cannot be read, links, devices and directories are passed
// over; entry names never decide where anything is written. Nothing found:
// an empty optional. A damaged entry body fails with the archive's text.
[[nodiscard]] UpdateResult<std::optional<ExtractedEntry>> extract_appimage(std::span<const std::uint8_t> archive,
                                                                           int fd);

}  // namespace ostrel::update::detail
