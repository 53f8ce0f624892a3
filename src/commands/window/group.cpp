/*
 * Answers window queries in two stages. On a worker, prepare_query reads the arguments, settles
 * the label and checks that the window exists; the closure it returns looks the window up again on
 * the main thread, completes the WindowTarget and calls the query. The plugin factory joins the
 * command table to the page script.
 */
#include "commands/window/group.hpp"

#include <algorithm>

#include "bridge/args.hpp"
#include "commands/shared/command_group.hpp"
#include "commands/window/geometry.hpp"
#include "commands/window/queries.hpp"
#include "core/error.hpp"
#include "js/bridge_scripts.hpp"
#include "window/registry.hpp"

namespace ostrel::commands {
namespace {

using nlohmann::json;

// Null when no configuration record carries the label; prepare_query then keeps the target's
// defaults, maximizable and minimizable both true.
const config::WindowConfig* window_config(const app::AppHandle& app, const std::string& label) {
  const auto& windows = app.context().config.app.windows;
  auto it = std::ranges::find(windows, label, &config::WindowConfig::label);
  return it == windows.end() ? nullptr : &*it;
}

}  // namespace

Result<MainWork> prepare_query(const app::AppHandle& app, const app::InvokeRequest& request, WindowQuery query) {
  bridge::Args args(request);
  WindowTarget target;
  if (request.command == "monitor_from_point") {
    auto x = OSTREL_TRY(args.required<double>("x"));
    auto y = OSTREL_TRY(args.required<double>("y"));
    target.x = x;
    target.y = y;
  }
  auto label_arg = OSTREL_TRY(args.optional<std::string>("label"));
  std::string label = target_label(label_arg, request.window_label);

  auto registry = window::registry_of(app);
  // Failing here spares the main thread a task for an unknown label.
  if (!registry->window(label)) return fail(std::string(k_window_not_found));
  if (const auto* config = window_config(app, label)) {
    target.maximizable = config->maximizable;
    target.minimizable = config->minimizable;
  }
  return MainWork([query, target, registry, label = std::move(label)]() mutable -> Result<json> {
    // The window may have gone while the task was on its way here.
    auto entry = registry->window(label);
    if (!entry || !entry->window) return fail(std::string(k_window_not_found));
    target.window = entry->window;
    // A raw pointer is enough because the closure holds `registry` for as long as the query runs.
    target.registry = registry.get();
    return query(target);
  });
}

std::shared_ptr<app::Plugin> make_window_plugin() {
  auto script = js::window_group_script();
  return std::make_shared<CommandGroup>("window", window_commands(),
                                        std::vector{app::PageScript{std::move(script.source), script.all_frames}});
}

}  // namespace ostrel::commands
