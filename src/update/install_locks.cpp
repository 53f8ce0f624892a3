#include "update/install_locks.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/diagnostic.hpp"
#include "core/error.hpp"

namespace ostrel::update {

std::expected<FileIdentity, int> FileIdentity::of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(errno);
  return from(info);
}

FileIdentity FileIdentity::from(const struct stat& info) {
  return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

namespace detail {
namespace {

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A bounded number of tries to lock a file that its previous holder removes
// as it lets go.
constexpr int k_lock_attempts = 16;

// The names in the directory open at `dir_fd`, "." and ".." left out.
std::vector<std::string> names_in(int dir_fd) {
  std::vector<std::string> names;
  const int listing = ::dup(dir_fd);
  if (listing < 0) return names;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

bool is_debris_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) return false;
  for (char c : name.substr(prefix.size())) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Removes `name` in the place open at `place_fd` unless it is not this
// user's plain directory, a live Install holds its lock, or it holds
// anything but files.
void remove_if_stale(int place_fd, const std::filesystem::path& place, const std::string& name) {
  struct stat entry {};
  if (::fstatat(place_fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(entry.st_mode) || entry.st_uid != ::geteuid()) return;
  UniqueFd dir(::openat(place_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat opened {};
  if (!dir || ::fstat(dir.get(), &opened) != 0 || !same_file(entry, opened)) return;
  // The same lock the Install that made the directory holds for its whole
  // run; made here if that Install ended before it had one.
  UniqueFd lock(::openat(dir.get(), k_directory_lock_name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return;
  // Install puts only files in its directory; one with more is not its.
  auto files = names_in(dir.get());
  for (const auto& inside : files) {
    struct stat file {};
    if (::fstatat(dir.get(), inside.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(file.st_mode)) return;
  }
  // The lock file goes last: an Install that makes a new one here after it
  // is gone has created nothing else yet, and keeps the directory.
  for (const auto& inside : files) {
    if (inside != k_directory_lock_name && ::unlinkat(dir.get(), inside.c_str(), 0) != 0) return;
  }
  ::unlinkat(dir.get(), k_directory_lock_name, 0);
  if (::unlinkat(place_fd, name.c_str(), AT_REMOVEDIR) == 0) {
    diagnostic(LogLevel::Debug, "removed {}, which an interrupted install left", (place / name).string());
  }
}

}  // namespace

std::expected<LockFile, int> LockFile::try_lock(const std::filesystem::path& path) {
  for (int attempt = 0; attempt < k_lock_attempts; ++attempt) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return std::unexpected(errno);
    struct stat held {};
    if (::fstat(fd.get(), &held) != 0) return std::unexpected(errno);
    if (!S_ISREG(held.st_mode) || held.st_uid != ::geteuid()) return std::unexpected(EPERM);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return std::unexpected(errno);
    // A holder removes the file before it lets go: a lock on a file that is
    // no longer at the path excludes nobody, so that one is tried anew.
    struct stat named {};
    if (::lstat(path.c_str(), &named) == 0 && same_file(named, held)) return LockFile(path, std::move(fd));
  }
  return std::unexpected(EAGAIN);
}

LockFile::~LockFile() {
  if (!m_fd) return;
  struct stat held {};
  struct stat named {};
  if (::fstat(m_fd.get(), &held) == 0 && ::lstat(m_path.c_str(), &named) == 0 && same_file(held, named)) {
    ::unlink(m_path.c_str());
  }
}

std::vector<std::filesystem::path> lock_places(const InstallEnvironment& environment,
                                               const std::filesystem::path& install_path) {
  std::vector<std::filesystem::path> places;
  if (auto runtime = xdg::runtime_dir(environment.variables)) places.push_back(std::move(*runtime));
  if (auto cache = xdg::cache_dir(environment.variables)) places.push_back(std::move(*cache));
  const auto& lookup = environment.variables.lookup;
  auto tmpdir = lookup ? lookup("TMPDIR") : std::nullopt;
  places.emplace_back(tmpdir && !tmpdir->empty() ? std::filesystem::path(*tmpdir) : "/tmp");
  auto parent = install_path.parent_path();
  places.push_back(parent.empty() ? std::filesystem::path(".") : std::move(parent));
  return places;
}

std::string install_lock_name(const std::filesystem::path& install_path) {
  std::error_code error;
  auto canonical = std::filesystem::canonical(install_path, error);
  // The user is part of the name: the temporary directory is shared.
  const std::string keyed = fmt::format("{}:{}", ::geteuid(), (error ? install_path : canonical).string());
  std::array<unsigned char, 16> digest{};
  // It only picks the fastest implementation; hashing works without it.
  if (sodium_init() < 0) diagnostic(LogLevel::Debug, "libsodium did not start; hashing the slow way");
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(keyed.data()), keyed.size(),
                     nullptr, 0);
  std::string hex(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  hex.pop_back();
  return "ostrel-install-" + hex + ".lock";
}

UpdateResult<InstallGuard> InstallGuard::take(const std::filesystem::path& install_path,
                                              const std::optional<FileIdentity>& started_from,
                                              const InstallEnvironment& environment) {
  const auto name = install_lock_name(install_path);
  int last_error = ENOENT;
  for (const auto& place : lock_places(environment, install_path)) {
    auto lock = LockFile::try_lock(place / name);
    if (lock) {
      InstallGuard guard(install_path, started_from, std::move(*lock));
      OSTREL_TRY(guard.unchanged());
      return guard;
    }
    if (lock.error() == EWOULDBLOCK) {
      diagnostic(LogLevel::Info, "another instance is installing over {}; this one leaves it to that one",
                 install_path.string());
      return update_fail(Failure::InstallInProgress, text::k_install_in_progress);
    }
    last_error = lock.error();
  }
  return os_failure(last_error);
}

UpdateResult<void> InstallGuard::unchanged() const {
  if (!m_started_from) return {};
  auto now = FileIdentity::of(m_install_path);
  if (now && *now == *m_started_from) return {};
  diagnostic(LogLevel::Info, "{} is no longer the file this process started from ({}); not installing over it",
             m_install_path.string(), now ? "it was replaced or rewritten since" : std::strerror(now.error()));
  return update_fail(Failure::InstallPathChanged, text::k_install_path_changed);
}

void remove_stale_directories(const std::filesystem::path& place, std::string_view prefix) {
  UniqueFd place_fd(::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!place_fd) return;
  for (const auto& name : names_in(place_fd.get())) {
    if (is_debris_name(name, prefix)) remove_if_stale(place_fd.get(), place, name);
  }
}

}  // namespace detail
}  // namespace ostrel::update
