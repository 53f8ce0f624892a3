/*
 * Lets the page give up a resource by its id, searching from the nearest owner outwards and
 * stopping at the first table that holds it.
 */
#include "commands/resources/group.hpp"

#include <array>

#include "bridge/args.hpp"
#include "commands/shared/command_group.hpp"
#include "core/error.hpp"

namespace ostrel::commands {
namespace {

using nlohmann::json;

Result<json> close(const app::AppHandle& app, const app::InvokeRequest& request) {
  auto rid = OSTREL_TRY(bridge::Args(request).required<ResourceId>("rid"));
  auto tables = resource_tables(app);
  // The taken object is released here, after the table's lock.
  if (auto taken = tables->webview(request.webview_label).take(rid)) return json(nullptr);
  // Each table draws its ids on its own, so the same number may stand in several; only the nearest
  // entry is removed, and the others stay.
  if (auto taken = tables->window(request.window_label).take(rid)) return json(nullptr);
  if (auto taken = tables->application().take(rid)) return json(nullptr);
  return fail(invalid_resource_message(rid));
}

constexpr auto k_commands = std::to_array<GroupCommand>({{"close", close, RunsOn::MainThread}});

}  // namespace

std::shared_ptr<app::Plugin> make_resources_plugin() { return std::make_shared<CommandGroup>("resources", k_commands); }

}  // namespace ostrel::commands
