#include "shell/updater_plugin.hpp"

#include <cstdlib>

#include "app/environment.hpp"
#include "config/bundle_marker.hpp"
#include "core/diagnostic.hpp"
#include "update/download.hpp"
#include "update/http_client.hpp"
#include "update/install.hpp"
#include "update/settings.hpp"
#include "update/updater.hpp"

namespace ostrel::shell {
namespace {

class UpdaterPlugin final : public app::Plugin {
 public:
  std::string name() const override { return "updater"; }

  Result<void> setup(const app::AppHandle& app, const nlohmann::json& section) override {
    auto settings = update::register_updater(section);
    if (!settings) return fail(settings.error().message);
    app.state().manage(std::make_shared<update::Settings>(std::move(*settings)));
    return {};
  }
};

// One check, one download, one install; the outcome is dropped.
void run_startup_update(const app::AppHandle& app) {
  auto settings = app.state().get<update::Settings>();
  auto environment = app.state().get<app::LaunchRecord>();
  auto executable = app.state().get<ExecutablePath>();
  auto origin = app.state().get<InstallOrigin>();
  if (!settings || !environment || !executable) return;

  const auto bundle_type = config::current_bundle_type();
  update::UpdaterContext context{.current_version = app.context().package_info.version,
                                 .bundle_type = bundle_type,
                                 .appimage = environment->appimage,
                                 .executable_path = executable->path,
                                 .install_identity = origin ? origin->identity : std::nullopt};
  auto updater = update::Updater::obtain(*settings, context);
  if (!updater) {
    diagnostic(LogLevel::Info, "no update check: {}", updater.error().message);
    return;
  }
  auto record = updater->check();
  if (!record) {
    diagnostic(LogLevel::Info, "update check failed: {}", record.error().message);
    return;
  }
  if (!*record) {
    diagnostic(LogLevel::Info, "no newer release than {}", context.current_version.to_string());
    return;
  }
  diagnostic(LogLevel::Info, "downloading release {} from {}", (*record)->version, (*record)->download_url);
  // Progress is neither counted nor shown.
  auto bytes = update::download(
      **record, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
  if (!bytes) {
    diagnostic(LogLevel::Info, "update download failed: {}", bytes.error().message);
    return;
  }
  auto lock = app.state().get_or_create<InstallLock>();
  std::lock_guard guard(lock->mutex);
  auto installed = update::install(**record, *bytes, bundle_type);
  if (installed) {
    diagnostic(LogLevel::Info, "installed release {}; it runs from the next start", (*record)->version);
    return;
  }
  // Another instance got there first: nothing failed, the release is its.
  const auto kind = installed.error().kind;
  if (kind == update::Failure::InstallInProgress || kind == update::Failure::InstallPathChanged) {
    diagnostic(LogLevel::Info, "update not installed: {}", installed.error().message);
  } else {
    diagnostic(LogLevel::Info, "update install failed: {}", installed.error().message);
  }
}

}  // namespace

InstallOrigin take_install_origin(const ExecutablePath& executable) {
  const char* appimage = std::getenv("APPIMAGE");
  auto path = update::install_path_for(appimage ? std::optional<std::string>(appimage) : std::nullopt, executable.path);
  if (!path) return {};
  auto identity = update::FileIdentity::of(*path);
  return {identity ? std::optional(*identity) : std::nullopt};
}

std::shared_ptr<app::Plugin> make_updater_plugin() { return std::make_shared<UpdaterPlugin>(); }

void spawn_startup_update(const app::AppHandle& app) {
  // In place before the task runs, so the exit path always finds it.
  (void)app.state().get_or_create<InstallLock>();
  // Check defaults SSL_CERT_FILE and SSL_CERT_DIR for the whole process. Done
  // here, on the main thread before the task exists, because setenv racing
  // with the getenv calls of GTK and WebKit on the main thread is undefined
  // behaviour; the check itself then finds both set and changes nothing.
  update::default_certificate_environment();
  // Check and Download block on the network with no time limit: the task gets
  // a thread of its own, so a stalled release server never takes a worker
  // that the page's commands need.
  app.runtime().spawn_blocking([app] { run_startup_update(app); });
}

}  // namespace ostrel::shell
