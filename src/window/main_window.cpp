#include "window/main_window.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <fmt/core.h>
#include <algorithm>
#include <climits>
#include <cmath>

#include "core/xdg.hpp"
#include "window/frame.hpp"
#include "window/registry.hpp"
#include "window/web_context_store.hpp"
#include "window/webview.hpp"

namespace ostrel::window {

WindowOptions window_options_of(const config::WindowConfig& record, std::string url, std::string identifier,
                                std::string app_id) {
  return WindowOptions{
      .label = record.label,
      .title = record.title,
      .url = std::move(url),
      .width = record.width,
      .height = record.height,
      .min_width = record.min_width,
      .min_height = record.min_height,
      .max_width = record.max_width,
      .max_height = record.max_height,
      .resizable = record.resizable,
      .closable = record.closable,
      .visible = record.visible,
      .focus = record.focus,
      .focusable = record.focusable,
      .decorations = record.decorations,
      .data_directory = record.data_directory,
      .identifier = std::move(identifier),
      .app_id = std::move(app_id),
  };
}

namespace {

// Per-window state shared by the GTK signal handlers; owned by the GtkWindow.
struct WindowState {
  app::AppHandle app;
  std::string label;
  std::string app_id;  // empty: the one GTK derives
};

std::int32_t clamp_i32(double v) {
  return static_cast<std::int32_t>(std::clamp(std::round(v), double(INT32_MIN), double(INT32_MAX)));
}
std::uint32_t clamp_u32(double v) {
  return static_cast<std::uint32_t>(std::clamp(std::round(v), 0.0, double(UINT32_MAX)));
}

void post_event(WindowState* state, WindowEvent event) {
  auto app = state->app;
  auto label = state->label;
  app.loop().post([app, label, event] { registry_of(app)->notify(label, event); });
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  auto app = state->app;
  auto label = state->label;
  // The close request goes through the loop, where listeners may veto it.
  app.loop().post([app, label] {
    auto registry = registry_of(app);
    const bool veto = registry->notify(label, WindowEvent{.kind = WindowEventKind::CloseRequested});
    if (veto) return;
    if (auto entry = registry->window(label); entry && entry->window) gtk_widget_destroy(GTK_WIDGET(entry->window));
  });
  return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  auto app = state->app;
  auto label = state->label;
  // The widget is going now: work already queued (a second close request,
  // a command reading the window) must not find it.
  if (auto entry = registry_of(app)->window(label)) {
    entry->window = nullptr;
    entry->box = nullptr;
  }
  app.loop().post([app, label] {
    auto registry = registry_of(app);
    registry->notify(label, WindowEvent{.kind = WindowEventKind::Destroyed});
    if (registry->remove_window(label)) app.request_exit();
  });
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  auto* window = GTK_WINDOW(widget);
  const double scale = gtk_widget_get_scale_factor(widget);
  // A Wayland compositor never says where the window is: no move is
  // reported rather than a made-up position.
  if (knows_window_positions(gtk_widget_get_display(widget))) {
    int x = 0, y = 0;
    if (auto* gdk_window = gtk_widget_get_window(widget)) gdk_window_get_root_origin(gdk_window, &x, &y);
    // The frame's corner, past any shadow GTK draws around it.
    const auto layout = frame_layout(window);
    x += layout.frame.x;
    y += layout.frame.y;
    post_event(state, {.kind = WindowEventKind::Moved, .x = clamp_i32(x * scale), .y = clamp_i32(y * scale)});
  }
  // The client area's size: the event's, less the shadow and header bar
  // GTK draws itself (GTK has already taken the new size).
  int width = event->width, height = event->height;
  if (client_side_decorated(window)) gtk_window_get_size(window, &width, &height);
  post_event(
      state,
      {.kind = WindowEventKind::Resized, .width = clamp_u32(width * scale), .height = clamp_u32(height * scale)});
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  post_event(static_cast<WindowState*>(data), {.kind = WindowEventKind::Focused});
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  post_event(static_cast<WindowState*>(data), {.kind = WindowEventKind::Blurred});
  return FALSE;
}

void on_scale_factor(GObject* object, GParamSpec*, gpointer data) {
  auto* widget = GTK_WIDGET(object);
  const double scale = gtk_widget_get_scale_factor(widget);
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
  post_event(static_cast<WindowState*>(data), {.kind = WindowEventKind::ScaleFactorChanged,
                                               .width = clamp_u32(w * scale),
                                               .height = clamp_u32(h * scale),
                                               .scale_factor = scale});
}

void on_resizable_changed(GObject* object, GParamSpec*, gpointer header_bar) {
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header_bar), TRUE);
  gtk_widget_set_sensitive(GTK_WIDGET(header_bar), TRUE);
  // The maximise button follows the window's resizability.
  const bool resizable = gtk_window_get_resizable(GTK_WINDOW(object));
  gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(header_bar),
                                       resizable ? "menu:minimize,maximize,close" : "menu:minimize,close");
}

// On Wayland docks and task bars find the desktop entry, its icon and the
// windows to group by the app_id alone (a window icon is not shown there).
// GTK names the toplevel after the program when it makes it, at every map.
void on_map(GtkWidget* widget, gpointer data) {
#ifdef GDK_WINDOWING_WAYLAND
  const auto& app_id = static_cast<WindowState*>(data)->app_id;
  auto* gdk_window = gtk_widget_get_window(widget);
  if (!app_id.empty() && gdk_window && GDK_IS_WAYLAND_WINDOW(gdk_window))
    gdk_wayland_window_set_application_id(gdk_window, app_id.c_str());
#else
  (void)widget;
  (void)data;
#endif
}

void add_header_bar(GtkWindow* window, const std::string& title) {
  auto* header = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
  gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(header), "menu:minimize,maximize,close");
  gtk_header_bar_set_title(GTK_HEADER_BAR(header), title.c_str());
  auto* event_box = gtk_event_box_new();
  gtk_event_box_set_above_child(GTK_EVENT_BOX(event_box), TRUE);
  gtk_widget_set_visible(event_box, TRUE);
  gtk_widget_set_can_focus(event_box, FALSE);
  gtk_container_add(GTK_CONTAINER(event_box), header);
  gtk_window_set_titlebar(window, event_box);
  g_signal_connect(window, "notify::resizable", G_CALLBACK(on_resizable_changed), header);
}

void set_icon(GtkWindow* window, std::span<const std::uint8_t> rgba, int size) {
  if (rgba.size() != static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4) return;
  auto* bytes = g_bytes_new(rgba.data(), rgba.size());
  auto* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4);
  g_bytes_unref(bytes);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
}

}  // namespace

std::optional<std::string> default_data_directory(const std::string& identifier) {
  auto dir = xdg::webview_data_dir(identifier);
  if (!dir) return std::nullopt;
  return dir->string();
}

Result<void> create_window(const app::AppHandle& app, GtkApplication* gtk_app, const WindowOptions& options,
                           const WebViewServices& services) {
  g_return_val_if_fail(app.loop().on_main_thread(), fail("windows are created on the main thread"));

  auto* window = GTK_WINDOW(gtk_application_window_new(gtk_app));
  gtk_window_set_accept_focus(window, options.focus && options.focusable);
  auto* state = new WindowState{app, options.label, options.app_id};
  g_object_set_data_full(G_OBJECT(window), "ostrel-window-state", state,
                         [](gpointer p) { delete static_cast<WindowState*>(p); });
  // After GTK's own handler, which makes the toplevel on Wayland.
  g_signal_connect_after(window, "map", G_CALLBACK(on_map), state);

  if (is_wayland(gtk_widget_get_display(GTK_WIDGET(window)))) add_header_bar(window, options.title);

  gtk_window_set_default_size(window, 1, 1);
  gtk_window_resize(window, static_cast<int>(std::lround(options.width)),
                    static_cast<int>(std::lround(options.height)));
  gtk_window_set_resizable(window, options.resizable);
  gtk_window_set_deletable(window, options.closable);

  GdkGeometry geometry{};
  int hints = 0;
  if (options.min_width || options.min_height) {
    geometry.min_width = static_cast<int>(std::lround(options.min_width.value_or(0)));
    geometry.min_height = static_cast<int>(std::lround(options.min_height.value_or(0)));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (options.max_width || options.max_height) {
    geometry.max_width = static_cast<int>(std::lround(options.max_width.value_or(G_MAXSHORT)));
    geometry.max_height = static_cast<int>(std::lround(options.max_height.value_or(G_MAXSHORT)));
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));

  auto* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  // The minimum is the client area's. GTK hands the geometry hints to the
  // window system as they are, which on X11 counts the client area alone but
  // with client-side decorations counts the whole surface, header bar and
  // shadow included (so a Wayland compositor let the client area shrink
  // below it). The box's own minimum makes GTK add its decorations on top.
  if (options.min_width || options.min_height)
    gtk_widget_set_size_request(box, options.min_width ? static_cast<int>(std::lround(*options.min_width)) : -1,
                                options.min_height ? static_cast<int>(std::lround(*options.min_height)) : -1);

  gtk_window_set_title(window, options.title.c_str());
  gtk_widget_set_visible(GTK_WIDGET(window), options.visible);
  gtk_window_set_decorated(window, options.decorations);
  if (options.visible) gtk_widget_show_all(GTK_WIDGET(window));

  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), state);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), state);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), state);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), state);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), state);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(on_scale_factor), state);

  set_icon(window, services.icon_rgba, services.icon_size);

  auto registry = registry_of(app);
  auto entry = std::make_shared<WindowEntry>();
  entry->label = options.label;
  entry->window = window;
  entry->box = GTK_BOX(box);
  registry->add_window(entry);
  app.plugins().for_each([&](app::Plugin& p) { p.on_window_created(options.label); });

  auto data_directory = options.data_directory ? options.data_directory : default_data_directory(options.identifier);
  if (auto ok = create_webview(app, *entry, options.url, data_directory, services); !ok) {
    registry->remove_window(options.label);
    gtk_widget_destroy(GTK_WIDGET(window));
    return ok;
  }
  return {};
}

void evaluate_script(const app::AppHandle& app, const std::string& webview_label, std::uint64_t generation,
                     std::string script) {
  app.loop().run_or_post([app, webview_label, generation, script = std::move(script)]() mutable {
    auto entry = registry_of(app)->webview(webview_label);
    if (!entry || !entry->view) return;  // the page or its view is gone: nothing to do
    // Meant for a document the web view no longer shows: the next one must
    // not see it.
    if (entry->generation.load() != generation) return;
    if (auto checked = entry->documents.submit(generation, std::move(script))) run_script(entry->view, *checked);
  });
}

void announce_document(const app::AppHandle& app, const std::string& webview_label, std::uint64_t generation,
                       std::string token) {
  app.loop().run_or_post([app, webview_label, generation, token = std::move(token)] {
    auto entry = registry_of(app)->webview(webview_label);
    if (!entry || !entry->view || entry->generation.load() != generation) return;
    for (const auto& script : entry->documents.announce(generation, token)) run_script(entry->view, script);
  });
}

}  // namespace ostrel::window
