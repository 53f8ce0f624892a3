// The "webview" group: the web views by label, and a web view's place and
// size inside its window.
#include <gtk/gtk.h>

#include <array>

#include "bridge/args.hpp"
#include "commands/shared/command_group.hpp"
#include "commands/webview/group.hpp"
#include "commands/window/geometry.hpp"
#include "core/error.hpp"
#include "window/registry.hpp"

namespace ostrel::commands {
namespace {

using nlohmann::json;

Result<json> all_webviews(const window::Registry& registry) {
  json out = json::array();
  for (const auto& label : registry.webview_labels())
    if (auto entry = registry.webview(label))
      out.push_back(json{{"window_label", entry->window_label}, {"label", entry->label}});
  return out;
}

// The web view's origin in its window's client area, as on X11 where the
// window manager's frame lies outside it. With client-side decorations the
// toplevel also holds the shadow and the header bar, above the client area.
Result<json> position(GtkWidget* view) {
  auto* toplevel = gtk_widget_get_toplevel(view);
  auto* client = GTK_IS_WINDOW(toplevel) ? gtk_bin_get_child(GTK_BIN(toplevel)) : nullptr;
  int x = 0, y = 0;
  if (!client || !gtk_widget_translate_coordinates(view, client, 0, 0, &x, &y))
    return fail(std::string(k_webview_not_placed));
  return to_json(to_physical_position(x, y, gtk_widget_get_scale_factor(view)));
}

Result<json> size(GtkWidget* view) {
  return to_json(to_physical_size(gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view),
                                  gtk_widget_get_scale_factor(view)));
}

Result<MainWork> get_all_webviews(const app::AppHandle& app, const app::InvokeRequest&) {
  auto registry = window::registry_of(app);
  return MainWork([registry] { return all_webviews(*registry); });
}

// A read of the target web view's widget.
template <Result<json> (*Read)(GtkWidget*)>
Result<MainWork> read_webview(const app::AppHandle& app, const app::InvokeRequest& request) {
  auto registry = window::registry_of(app);
  auto label_arg = OSTREL_TRY(bridge::Args(request).optional<std::string>("label"));
  std::string label = target_label(label_arg, request.webview_label);
  if (!registry->webview(label)) return fail(std::string(k_web_view_not_found));
  return MainWork([registry, label = std::move(label)]() -> Result<json> {
    auto entry = registry->webview(label);
    if (!entry || !entry->view) return fail(std::string(k_web_view_not_found));
    return Read(GTK_WIDGET(entry->view));
  });
}

// internal_toggle_devtools is granted but not offered: the bridge answers
// "Command internal_toggle_devtools not found".
constexpr auto k_commands = std::to_array<GroupCommand>({
    {"get_all_webviews", get_all_webviews, RunsOn::RuntimeTask},
    {"webview_position", read_webview<position>, RunsOn::RuntimeTask},
    {"webview_size", read_webview<size>, RunsOn::RuntimeTask},
});

}  // namespace

std::shared_ptr<app::Plugin> make_webview_plugin() { return std::make_shared<CommandGroup>("webview", k_commands); }

}  // namespace ostrel::commands
