// The window group's queries: each reads one property of the target window.
#include "commands/window/queries.hpp"

#include <array>

#include <gdk/gdk.h>

#include "commands/window/geometry.hpp"
#include "core/error.hpp"
#include "core/owners.hpp"
#include "window/frame.hpp"

namespace ostrel::commands {
namespace {

using nlohmann::json;

GtkWidget* widget(const WindowTarget& t) { return GTK_WIDGET(t.window); }
double scale(const WindowTarget& t) { return gtk_widget_get_scale_factor(widget(t)); }

// GTK creates the GdkWindow when the widget is realized. Queries that cannot answer without one
// get a failure here, which OSTREL_TRY passes on to the caller.
Result<GdkWindow*> realized(const WindowTarget& t) {
  auto* gdk_window = gtk_widget_get_window(widget(t));
  if (!gdk_window) return fail(std::string(k_no_surface));
  return gdk_window;
}

// Tests one bit of GDK's state mask. A window without a GdkWindow has none of the states, so the
// answer is false and not a failure, unlike the position queries.
bool has_state(const WindowTarget& t, GdkWindowState state) {
  auto* gdk_window = gtk_widget_get_window(widget(t));
  return gdk_window && (gdk_window_get_state(gdk_window) & state) != 0;
}

Result<json> title(const WindowTarget& t) {
  // GTK gives null when no title was set, and a JSON string cannot be built from a null pointer.
  const char* text = gtk_window_get_title(t.window);
  return json(text ? text : "");
}

Result<json> scale_factor(const WindowTarget& t) { return json(scale(t)); }

// On Wayland a client cannot learn where its windows are. The positions
// are then given as though the frame's corner stood at the origin: the
// frame at 0,0 and the client area where it lies in the frame.

// The client area's origin on the screen.
Result<json> inner_position(const WindowTarget& t) {
  auto gdk_window = OSTREL_TRY(realized(t));
  const auto layout = window::frame_layout(t.window);
  // The fallback for displays that hide window positions: the client area relative to the frame's
  // corner. With the frame at 26,23 and the client area at 26,60 in the surface, this gives 0,37.
  int x = layout.client.x - layout.frame.x, y = layout.client.y - layout.frame.y;
  if (window::knows_window_positions(gtk_widget_get_display(widget(t)))) {
    // Overwrites the fallback with the surface's place on the screen, to which the client area's
    // offset inside the surface is added. An origin of 100,50 and a client area at 26,60 give
    // 126,110, or 252,220 in physical pixels at scale 2.
    gdk_window_get_origin(gdk_window, &x, &y);
    x += layout.client.x;
    y += layout.client.y;
  }
  return to_json(to_physical_position(x, y, scale(t)));
}

// The origin of the frame: the window manager's, or the window's own
// without its shadow.
Result<json> outer_position(const WindowTarget& t) {
  auto gdk_window = OSTREL_TRY(realized(t));
  // These zeros are the answer where positions are unknown; they match inner_position, which then
  // measures from the same corner.
  int x = 0, y = 0;
  if (window::knows_window_positions(gtk_widget_get_display(widget(t)))) {
    const auto layout = window::frame_layout(t.window);
    // The root origin includes a window manager's frame. Adding the offset of the layout's frame
    // moves the point inwards past a shadow that GTK draws itself.
    gdk_window_get_root_origin(gdk_window, &x, &y);
    x += layout.frame.x;
    y += layout.frame.y;
  }
  return to_json(to_physical_position(x, y, scale(t)));
}

// GTK knows this size without a GdkWindow, so there is no realized() check and a window not yet
// shown gets an answer too.
Result<json> inner_size(const WindowTarget& t) {
  int width = 0, height = 0;
  gtk_window_get_size(t.window, &width, &height);
  return to_json(to_physical_size(width, height, scale(t)));
}

// The window system's frame less the shadow GTK draws inside it.
Result<json> outer_size(const WindowTarget& t) {
  auto gdk_window = OSTREL_TRY(realized(t));
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk_window, &frame);
  const auto layout = window::frame_layout(t.window);
  // The shadow is what the surface has beyond the frame. With extents and surface both 852 wide
  // and a frame of 800, 52 is taken off and 800 remains. Where surface and frame are equal,
  // nothing is taken off and a window manager's borders stay counted.
  const int shadow_width = layout.surface.width - layout.frame.width;
  const int shadow_height = layout.surface.height - layout.frame.height;
  return to_json(to_physical_size(frame.width - shadow_width, frame.height - shadow_height, scale(t)));
}

Result<json> is_fullscreen(const WindowTarget& t) { return json(has_state(t, GDK_WINDOW_STATE_FULLSCREEN)); }
Result<json> is_minimized(const WindowTarget& t) { return json(has_state(t, GDK_WINDOW_STATE_ICONIFIED)); }
Result<json> is_maximized(const WindowTarget& t) { return json(bool(gtk_window_is_maximized(t.window))); }
Result<json> is_focused(const WindowTarget& t) { return json(bool(gtk_window_is_active(t.window))); }
Result<json> is_decorated(const WindowTarget& t) { return json(bool(gtk_window_get_decorated(t.window))); }
Result<json> is_resizable(const WindowTarget& t) { return json(bool(gtk_window_get_resizable(t.window))); }
// This and is_minimizable come from the configuration record read on the worker, not from GTK; a
// window without a record reports true.
Result<json> is_maximizable(const WindowTarget& t) { return json(t.maximizable); }
Result<json> is_minimizable(const WindowTarget& t) { return json(t.minimizable); }
Result<json> is_closable(const WindowTarget& t) { return json(bool(gtk_window_get_deletable(t.window))); }
// The widget's own visible flag: a minimised window, or one covered by others, still counts as
// visible.
Result<json> is_visible(const WindowTarget& t) { return json(bool(gtk_widget_get_visible(widget(t)))); }
Result<json> is_enabled(const WindowTarget& t) { return json(bool(gtk_widget_get_sensitive(widget(t)))); }
Result<json> is_always_on_top(const WindowTarget& t) { return json(has_state(t, GDK_WINDOW_STATE_ABOVE)); }

// No window has a theme of its own, so the GTK theme decides.
Result<json> theme(const WindowTarget& t) {
  auto* settings = gtk_settings_get_for_screen(gtk_widget_get_screen(widget(t)));
  // g_object_get returns a newly allocated string, so the smart pointer takes it over and frees
  // it. Without settings or a theme name the empty text is passed on, which selects "light".
  GCharPtr name;
  if (settings) {
    gchar* raw = nullptr;
    g_object_get(settings, "gtk-theme-name", &raw, nullptr);
    name.reset(raw);
  }
  return json(theme_for_gtk_theme_name(name ? name.get() : ""));
}

// These wrappers give the GDK-side functions the WindowQuery signature that query_command needs. A
// JSON null from them is a successful answer meaning that no monitor was found.
Result<json> current(const WindowTarget& t) { return current_monitor(t.window); }
Result<json> primary(const WindowTarget& t) { return primary_monitor(t.window); }
// prepare_query fills x and y for this command alone; in the other queries they stay 0.
Result<json> from_point(const WindowTarget& t) { return monitor_from_point(t.window, t.x, t.y); }
Result<json> available(const WindowTarget& t) { return available_monitors(t.window); }
Result<json> cursor(const WindowTarget& t) { return cursor_position(t.window); }

// The list does not depend on the target window, yet prepare_query still has to find one, so an
// unknown label fails here as well.
Result<json> all_windows(const WindowTarget& t) { return json(t.registry->window_labels()); }

// Only a resizable window is maximised or restored.
Result<json> toggle_maximize(const WindowTarget& t) {
  // A window that is not resizable is left alone and the command still succeeds with null, so the
  // page cannot tell from the answer whether anything changed.
  if (gtk_window_get_resizable(t.window)) {
    if (gtk_window_is_maximized(t.window)) gtk_window_unmaximize(t.window);
    else gtk_window_maximize(t.window);
  }
  return json(nullptr);
}

// Each entry instantiates query_command with its query as a template argument, which yields a
// plain function pointer without captured state. The name "monitor_from_point" must stay equal to
// the one prepare_query compares with, or x and y would not be read.
constexpr auto k_commands = std::to_array<GroupCommand>({
    {"title", query_command<title>, RunsOn::RuntimeTask},
    {"scale_factor", query_command<scale_factor>, RunsOn::RuntimeTask},
    {"inner_position", query_command<inner_position>, RunsOn::RuntimeTask},
    {"outer_position", query_command<outer_position>, RunsOn::RuntimeTask},
    {"inner_size", query_command<inner_size>, RunsOn::RuntimeTask},
    {"outer_size", query_command<outer_size>, RunsOn::RuntimeTask},
    {"is_fullscreen", query_command<is_fullscreen>, RunsOn::RuntimeTask},
    {"is_minimized", query_command<is_minimized>, RunsOn::RuntimeTask},
    {"is_maximized", query_command<is_maximized>, RunsOn::RuntimeTask},
    {"is_focused", query_command<is_focused>, RunsOn::RuntimeTask},
    {"is_decorated", query_command<is_decorated>, RunsOn::RuntimeTask},
    {"is_resizable", query_command<is_resizable>, RunsOn::RuntimeTask},
    {"is_maximizable", query_command<is_maximizable>, RunsOn::RuntimeTask},
    {"is_minimizable", query_command<is_minimizable>, RunsOn::RuntimeTask},
    {"is_closable", query_command<is_closable>, RunsOn::RuntimeTask},
    {"is_visible", query_command<is_visible>, RunsOn::RuntimeTask},
    {"is_enabled", query_command<is_enabled>, RunsOn::RuntimeTask},
    {"is_always_on_top", query_command<is_always_on_top>, RunsOn::RuntimeTask},
    {"theme", query_command<theme>, RunsOn::RuntimeTask},
    {"current_monitor", query_command<current>, RunsOn::RuntimeTask},
    {"primary_monitor", query_command<primary>, RunsOn::RuntimeTask},
    {"monitor_from_point", query_command<from_point>, RunsOn::RuntimeTask},
    {"available_monitors", query_command<available>, RunsOn::RuntimeTask},
    {"cursor_position", query_command<cursor>, RunsOn::RuntimeTask},
    {"get_all_windows", query_command<all_windows>, RunsOn::RuntimeTask},
    {"internal_toggle_maximize", query_command<toggle_maximize>, RunsOn::RuntimeTask},
});

}  // namespace

// The table has static storage, so the returned span stays valid for the whole run.
std::span<const GroupCommand> window_commands() { return k_commands; }

}  // namespace ostrel::commands
