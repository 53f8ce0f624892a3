#pragma once
// The locks that keep concurrent Installs apart: one per install path, so
// that two processes never replace the same file at once, and one per backup
// directory, so that the clean-up of debris that interrupted Installs left
// never takes the directory of an Install under way.
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "update/file_identity.hpp"
#include "update/install_detail.hpp"

namespace ostrel::update::detail {

// The name of a backup directory's lock file, inside it.
inline constexpr const char* k_directory_lock_name = ".lock";

// A lock file held with flock(2), removed again when the holder lets go.
class LockFile {
 public:
  // Opens or creates `path` (never through a link; it must be this user's
  // regular file) and locks it without waiting. EWOULDBLOCK: another process
  // holds it.
  [[nodiscard]] static std::expected<LockFile, int> try_lock(const std::filesystem::path& path);

  LockFile(LockFile&&) noexcept = default;
  LockFile& operator=(LockFile&&) noexcept = default;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile();

 private:
  LockFile(std::filesystem::path path, UniqueFd fd) : m_path(std::move(path)), m_fd(std::move(fd)) {}
  std::filesystem::path m_path;
  UniqueFd m_fd;
};

// Held for the whole of one Install: the install path's lock across
// processes and the file the install path must still hold.
class InstallGuard {
 public:
  // Fails with InstallInProgress when another process installs over the same
  // path, with InstallPathChanged when the file there is no longer
  // `started_from` (none: not checked), and with FileSystem (the system's
  // error) when none of the places can hold the lock file.
  [[nodiscard]] static UpdateResult<InstallGuard> take(const std::filesystem::path& install_path,
                                                       const std::optional<FileIdentity>& started_from,
                                                       const InstallEnvironment& environment);

  // Whether the install path still holds `started_from`; writes why not to
  // the diagnostic log and fails with InstallPathChanged otherwise.
  [[nodiscard]] UpdateResult<void> unchanged() const;

 private:
  InstallGuard(std::filesystem::path install_path, std::optional<FileIdentity> started_from, LockFile lock)
      : m_install_path(std::move(install_path)), m_started_from(started_from), m_lock(std::move(lock)) {}
  std::filesystem::path m_install_path;
  std::optional<FileIdentity> m_started_from;
  LockFile m_lock;
};

// Where the install path's lock file goes, the first place that can hold it:
// the runtime directory, the cache directory, the temporary directory, and
// last the install path's own directory (writable wherever an AppImage can
// be replaced at all).
[[nodiscard]] std::vector<std::filesystem::path> lock_places(const InstallEnvironment& environment,
                                                             const std::filesystem::path& install_path);

// The install path's lock file name: the same for every process of this user
// that installs over the same file, whatever path it was given.
[[nodiscard]] std::string install_lock_name(const std::filesystem::path& install_path);

// Removes the directories named `prefix` and six letters and digits in
// `place` that an Install left when it was interrupted: this user's own, real
// directories (never through a link), holding files only, whose lock no live
// Install holds.
void remove_stale_directories(const std::filesystem::path& place, std::string_view prefix);

}  // namespace ostrel::update::detail
