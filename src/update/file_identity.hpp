#pragma once
// What tells one file at a path from another: a file put there by rename has
// another inode, one rewritten in place another size or modification time.
#include <sys/stat.h>

#include <ctime>
#include <expected>
#include <filesystem>

namespace ostrel::update {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::timespec modified{};

  // The file at `path`, links followed, or the errno of stat(2).
  [[nodiscard]] static std::expected<FileIdentity, int> of(const std::filesystem::path& path);
  [[nodiscard]] static FileIdentity from(const struct stat& info);

  friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec;
  }
};

}  // namespace ostrel::update
