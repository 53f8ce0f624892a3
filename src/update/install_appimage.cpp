// AppImage install. The previous file stays at the install path until one
// rename puts the complete, synced new file there; where the file system has
// hard links, a link to it waits in the backup directory until that rename
// has succeeded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "core/diagnostic.hpp"
#include "core/error.hpp"
#include "update/install_archive.hpp"
#include "update/install_detail.hpp"
#include "update/install_locks.hpp"

namespace ostrel::update::detail {
namespace {

constexpr const char* k_backup_prefix = "shell_current_app";
constexpr const char* k_previous_name = "current_app.AppImage";
constexpr const char* k_next_name = "next_app.AppImage";

// A backup directory with its lock, held until Install returns.
struct BackupDirectory {
  LockFile lock;
  std::filesystem::path path;
};

// Another Install's clean-up can take a directory for debris between its
// making and its locking; it then removes it, and a new one is made.
constexpr int k_directory_attempts = 8;

// The first place whose new backup directory lies on the install path's
// device. A directory that cannot be made or examined ends the search.
UpdateResult<BackupDirectory> make_backup_dir(const std::filesystem::path& install_path, dev_t device,
                                              const InstallEnvironment& environment) {
  for (const auto& place : temp_places(environment, install_path)) {
    if (step_fails(environment, InstallStep::CreateBackupDir, place)) return os_failure(EIO);
    for (int attempt = 1;; ++attempt) {
      auto dir = make_random_dir(place, k_backup_prefix);
      if (!dir) return os_failure(dir.error());
      struct stat info {};
      if (::lstat(dir->c_str(), &info) != 0) {
        int err = errno;
        ::rmdir(dir->c_str());
        return os_failure(err);
      }
      if (info.st_dev != device) {
        ::rmdir(dir->c_str());
        break;
      }
      auto lock = LockFile::try_lock(*dir / k_directory_lock_name);
      if (lock) return BackupDirectory{std::move(*lock), std::move(*dir)};
      const int err = lock.error();
      const bool taken = err == EWOULDBLOCK || err == ENOENT;  // and removed by the one that took it
      if (!taken) {
        std::error_code ignored;
        std::filesystem::remove_all(*dir, ignored);
      }
      if ((!taken && err != EAGAIN) || attempt == k_directory_attempts) return os_failure(err);
    }
  }
  return update_fail(Failure::TempDirOnOtherMount, text::k_temp_dir_other_mount);
}

// Keeps the previous file reachable from the backup directory by a hard
// link, which costs nothing. Where links are refused (vfat, exFAT, protected
// hard links, a full link count) nothing is kept and nothing is copied: the
// previous file stays at the install path, which only the final rename
// replaces, so a copy would only need room for a third program. EXDEV means
// the backup directory is on another mount of the same device, where the
// final rename could not work either.
int keep_previous(const std::filesystem::path& install_path, const std::filesystem::path& kept) {
  if (::link(install_path.c_str(), kept.c_str()) == 0) return 0;
  const int err = errno;
  if (err == EPERM || err == EOPNOTSUPP || err == EMLINK) {
    diagnostic(LogLevel::Debug, "no hard link to the previous AppImage; it stays in place until replaced");
    return 0;
  }
  return err;
}

// What the new file is to carry once its data is written.
struct NewFileAttributes {
  mode_t mode;
  std::optional<timespec> modified;
};

// Raw artifacts keep the previous file's permission bits; an archive entry
// brings its own bits and modification time.
UpdateResult<NewFileAttributes> write_new_file(int fd, std::span<const std::uint8_t> artifact, mode_t previous_mode) {
  if (!is_gzip_data(artifact)) {
    diagnostic(LogLevel::Debug, "rewriting AppImage");
    if (int err = write_all(fd, artifact); err != 0) return os_failure(err);
    return NewFileAttributes{static_cast<mode_t>(previous_mode & 07777), std::nullopt};
  }
  diagnostic(LogLevel::Debug, "extracting AppImage");
  auto entry = OSTREL_TRY(extract_appimage(artifact, fd));
  if (!entry) return update_fail(Failure::ArchiveWithoutBinary, text::k_archive_without_binary);
  return NewFileAttributes{entry->permissions, entry->modified};
}

UpdateResult<void> finish_new_file(UniqueFd& fd, const NewFileAttributes& attributes) {
  if (::fchmod(fd.get(), attributes.mode) != 0) return os_failure(errno);
  if (attributes.modified) {
    const std::array<timespec, 2> times{timespec{0, UTIME_OMIT}, *attributes.modified};
    if (::futimens(fd.get(), times.data()) != 0) return os_failure(errno);
  }
  if (::fsync(fd.get()) != 0) return os_failure(errno);
  if (int err = fd.close(); err != 0) return os_failure(err);
  return {};
}

// Makes the rename itself durable; the new file is in place either way, so
// a failure here changes nothing about the outcome.
void sync_directory_of(const std::filesystem::path& path) {
  auto parent = path.parent_path();
  UniqueFd dir(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
}

}  // namespace

UpdateResult<void> install_appimage(const std::filesystem::path& install_path,
                                    const std::optional<FileIdentity>& started_from,
                                    std::span<const std::uint8_t> artifact, const InstallEnvironment& environment) {
  struct stat before {};
  if (::stat(install_path.c_str(), &before) != 0) return os_failure(errno);
  // A slower instance must not put back an older release over what another
  // one installed meanwhile, and two must not replace the file at once.
  auto guard =
      OSTREL_TRY(InstallGuard::take(install_path, started_from.value_or(FileIdentity::from(before)), environment));

  for (const auto& place : temp_places(environment, install_path)) remove_stale_directories(place, k_backup_prefix);
  auto made = OSTREL_TRY(make_backup_dir(install_path, before.st_dev, environment));
  // Declared after the lock, so the directory goes while the lock is held.
  const LockFile backup_lock = std::move(made.lock);
  ScopedDirectory backup(std::move(made.path));
  if (::chmod(backup.path().c_str(), 0700) != 0) return os_failure(errno);
  struct stat current {};
  if (::stat(install_path.c_str(), &current) != 0) return os_failure(errno);

  if (step_fails(environment, InstallStep::KeepPrevious, backup.path())) return os_failure(EIO);
  if (int err = keep_previous(install_path, backup.path() / k_previous_name); err != 0) return os_failure(err);

  const auto next_path = backup.path() / k_next_name;
  if (step_fails(environment, InstallStep::WriteNew, next_path)) return os_failure(EIO);
  auto next = create_exclusive(next_path);
  if (!next) return os_failure(next.error());
  auto attributes = OSTREL_TRY(write_new_file(next->get(), artifact, current.st_mode));

  if (step_fails(environment, InstallStep::FinishNew, next_path)) return os_failure(EIO);
  if (auto finished = finish_new_file(*next, attributes); !finished) return finished;

  if (step_fails(environment, InstallStep::Replace, next_path)) return os_failure(EIO);
  if (auto same = guard.unchanged(); !same) return same;
  if (::rename(next_path.c_str(), install_path.c_str()) != 0) return os_failure(errno);
  sync_directory_of(install_path);

  // The hook's answer is ignored: the install has already happened.
  (void)step_fails(environment, InstallStep::RemoveBackup, backup.path());
  return {};
}

}  // namespace ostrel::update::detail
