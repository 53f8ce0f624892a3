#include "commands/app/group.hpp"

#include <array>

#include "commands/shared/command_group.hpp"
#include "config/bundle_marker.hpp"

namespace ostrel::commands {
namespace {

using nlohmann::json;

Result<json> name(const app::AppHandle& app, const app::InvokeRequest&) {
  return json(app.context().package_info.name);
}

Result<json> version(const app::AppHandle& app, const app::InvokeRequest&) {
  return json(app.context().package_info.version.to_string());
}

Result<json> identifier(const app::AppHandle& app, const app::InvokeRequest&) {
  return json(app.context().config.identifier);
}

Result<json> framework_version(const app::AppHandle&, const app::InvokeRequest&) { return json(k_framework_version); }

Result<json> bundle_type(const app::AppHandle&, const app::InvokeRequest&) {
  const auto type = config::current_bundle_type();
  // The marker holds only five of the six bundle types (it has no value for
  // App), and the page knows those five; App is answered as no bundle type.
  if (!type || *type == BundleType::App) return json(nullptr);
  return json(bundle_type_name(*type));
}

constexpr auto k_commands = std::to_array<GroupCommand>({
    {"name", name, RunsOn::MainThread},
    {"version", version, RunsOn::MainThread},
    {"identifier", identifier, RunsOn::MainThread},
    {"framework_version", framework_version, RunsOn::MainThread},
    {"bundle_type", bundle_type, RunsOn::MainThread},
});

}  // namespace

std::shared_ptr<app::Plugin> make_app_plugin() { return std::make_shared<CommandGroup>("app", k_commands); }

}  // namespace ostrel::commands
