#pragma once
// Pieces shared by the AppImage and the package halves of Install: the three
// places for temporary directories, a self-removing directory, an owned file
// descriptor and writing a whole buffer to one.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "update/install.hpp"

namespace ostrel::update::detail {

// A FileSystem failure carrying the operating system's text for `err`.
[[nodiscard]] std::unexpected<UpdateError> os_failure(int err);

// Asks the hook about `step`; true means the step is to fail with EIO.
[[nodiscard]] bool step_fails(const InstallEnvironment& environment, InstallStep step,
                              const std::filesystem::path& subject);

// The system temporary directory (TMPDIR, else /tmp), the user cache
// directory when there is one, and the directory holding the install path.
[[nodiscard]] std::vector<std::filesystem::path> temp_places(const InstallEnvironment& environment,
                                                             const std::filesystem::path& install_path);

// `prefix` plus six random letters and digits.
[[nodiscard]] std::string random_dir_name(const char* prefix);

// Makes `place`/`prefix`XXXXXX with mode 0700, drawing a new name when one is
// taken. Returns errno on failure.
[[nodiscard]] std::expected<std::filesystem::path, int> make_random_dir(const std::filesystem::path& place,
                                                                        const char* prefix);

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : m_fd(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.m_fd, -1));
    return *this;
  }
  ~UniqueFd() { reset(); }

  [[nodiscard]] int get() const { return m_fd; }
  [[nodiscard]] explicit operator bool() const { return m_fd >= 0; }
  void reset(int fd = -1);
  // Closes now and reports close(2)'s errno (0 on success): on some file
  // systems a failed write shows up only here.
  [[nodiscard]] int close();

 private:
  int m_fd = -1;
};

// Writes all of `data`, retrying short writes and EINTR. Returns errno or 0.
[[nodiscard]] int write_all(int fd, std::span<const std::uint8_t> data);

// Creates `path` exclusively (never through a link) for writing, mode 0600.
[[nodiscard]] std::expected<UniqueFd, int> create_exclusive(const std::filesystem::path& path);

// Removes a directory and everything in it when it goes out of scope.
class ScopedDirectory {
 public:
  explicit ScopedDirectory(std::filesystem::path path) : m_path(std::move(path)) {}
  ScopedDirectory(const ScopedDirectory&) = delete;
  ScopedDirectory& operator=(const ScopedDirectory&) = delete;
  ~ScopedDirectory();

  [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// The two halves of Install. Each takes the install path's lock first and
// installs only while the path holds `started_from` (the AppImage half: the
// file it finds there when none is given).
[[nodiscard]] UpdateResult<void> install_appimage(const std::filesystem::path& install_path,
                                                  const std::optional<FileIdentity>& started_from,
                                                  std::span<const std::uint8_t> artifact,
                                                  const InstallEnvironment& environment);
[[nodiscard]] UpdateResult<void> install_package(const std::filesystem::path& install_path,
                                                 const std::optional<FileIdentity>& started_from,
                                                 std::span<const std::uint8_t> artifact, const char* tool,
                                                 const char* option, const InstallEnvironment& environment);

}  // namespace ostrel::update::detail
