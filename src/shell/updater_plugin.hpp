#pragma once
// The updater component and the start-up update task: once per start, look
// for a newer release, download and verify it, install it. Silent: every
// failure ends the task and nothing is shown, printed or retried.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "app/app_handle.hpp"
#include "core/error.hpp"
#include "update/file_identity.hpp"

namespace ostrel::shell {

// The canonical path of the running executable, or why it is unknown; taken
// once at start-up.
struct ExecutablePath {
  Result<std::filesystem::path> path;
};

// The file at the install path (APPIMAGE, else the executable) as it was at
// start-up, when it could be read: the update task installs only over that
// file, never over one that another instance put there meanwhile.
struct InstallOrigin {
  std::optional<update::FileIdentity> identity;
};

[[nodiscard]] InstallOrigin take_install_origin(const ExecutablePath& executable);

// The "updater" plug-in. Its setup reads and validates the updater section
// of the configuration and keeps the settings in managed state.
[[nodiscard]] std::shared_ptr<app::Plugin> make_updater_plugin();

// Held by the update task while it installs. The process takes it before it
// exits, so closing the window never cuts an installation short (a check or
// download under way is simply abandoned).
struct InstallLock {
  std::mutex mutex;
};

// Spawns the detached start-up update task on the asynchronous runtime.
// Throws std::system_error when the runtime cannot start its threads.
void spawn_startup_update(const app::AppHandle& app);

}  // namespace ostrel::shell
