#pragma once
// Install: puts a verified release artifact in place. An AppImage build
// replaces the file at the install path (from the raw AppImage or from a
// gzip-compressed tar archive holding one); a Debian or RPM build hands the
// package to dpkg or rpm through pkexec, or sudo with a password dialog.
//
// The install path is only ever replaced by one rename of a complete, synced
// new file, so a crash, a kill or a full disk at any moment leaves either the
// whole previous program or the whole new one there.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>

#include "core/bundle_type.hpp"
#include "core/xdg.hpp"
#include "update/errors.hpp"
#include "update/update_record.hpp"

namespace ostrel::update {

// The file-system steps of Install, each announced to the test hook just
// before it runs.
enum class InstallStep {
  CreateBackupDir,  // subject: the place the backup directory is made in
  KeepPrevious,     // subject: the backup directory
  WriteNew,         // subject: the new file inside the backup directory
  FinishNew,        // mode, time and fsync of the new file; subject: that file
  Replace,          // the rename over the install path; subject: the new file
  RemoveBackup,     // subject: the backup directory (a failure here is ignored)
  WritePackage,     // subject: the package file about to be written
};

// Called before each step; returning true makes that step fail as if the
// system had answered EIO. Tests use it to inject failures or to stop the
// process at an exact point.
using InstallStepHook = std::function<bool(InstallStep, const std::filesystem::path& subject)>;

struct InstallEnvironment {
  // TMPDIR, XDG_CACHE_HOME, HOME and PATH (for pkexec, zenity, kdialog,
  // sudo) are read through this lookup.
  xdg::EnvironmentLookup variables;
  InstallStepHook step_hook;

  [[nodiscard]] static InstallEnvironment system();
};

[[nodiscard]] bool is_deb_package(std::span<const std::uint8_t> artifact);
[[nodiscard]] bool is_rpm_package(std::span<const std::uint8_t> artifact);
[[nodiscard]] bool is_gzip_data(std::span<const std::uint8_t> artifact);

// Installs `artifact` for a build of `bundle_type` (no type: an AppImage).
// Every temporary directory it makes is gone when it returns, and so are
// those that interrupted Installs of this user left in the same places.
// Installs of the same path by several processes do not overlap: a second
// one fails with InstallInProgress, and one whose install path no longer
// holds `record.install_identity` with InstallPathChanged, touching nothing.
[[nodiscard]] UpdateResult<void> install(const UpdateRecord& record, std::span<const std::uint8_t> artifact,
                                         std::optional<BundleType> bundle_type,
                                         const InstallEnvironment& environment = InstallEnvironment::system());

}  // namespace ostrel::update
