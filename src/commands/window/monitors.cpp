// Monitors and the pointer, read from GDK on the main thread.
#include <gdk/gdk.h>

#include <vector>

#include "commands/window/geometry.hpp"
#include "commands/window/queries.hpp"

namespace ostrel::commands {
namespace {

using nlohmann::json;

LogicalRect rect_of(const GdkRectangle& r) { return {r.x, r.y, r.width, r.height}; }

// Copies what GDK reports without scaling; monitor_json and monitor_at_point convert to physical
// pixels later. A missing or empty model leaves `name` unset.
MonitorInfo info_of(GdkMonitor* monitor) {
  MonitorInfo info;
  if (const char* model = gdk_monitor_get_model(monitor); model && *model) info.name = model;
  GdkRectangle rect{};
  gdk_monitor_get_geometry(monitor, &rect);
  info.geometry = rect_of(rect);
  gdk_monitor_get_workarea(monitor, &rect);
  info.workarea = rect_of(rect);
  info.scale_factor = gdk_monitor_get_scale_factor(monitor);
  return info;
}

// GDK may have no monitor to give, for example when no primary one is set; the page then receives
// null, not a failure.
json json_or_null(GdkMonitor* monitor) { return monitor ? monitor_json(info_of(monitor)) : json(nullptr); }

GdkDisplay* display_of(GtkWindow* window) { return gtk_widget_get_display(GTK_WIDGET(window)); }

// Keeps GDK's index order, which decides which monitor wins when monitor_at_point finds several
// that hold the point.
std::vector<MonitorInfo> all_monitors(GdkDisplay* display) {
  std::vector<MonitorInfo> out;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i)
    if (auto* monitor = gdk_display_get_monitor(display, i)) out.push_back(info_of(monitor));
  return out;
}

}  // namespace

json current_monitor(GtkWindow* window) {
  auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  // A window that is not realized has no GdkWindow and so no monitor: the answer is JSON null.
  if (!gdk_window) return nullptr;
  return json_or_null(gdk_display_get_monitor_at_window(display_of(window), gdk_window));
}

json primary_monitor(GtkWindow* window) { return json_or_null(gdk_display_get_primary_monitor(display_of(window))); }

json available_monitors(GtkWindow* window) {
  json out = json::array();
  for (const auto& info : all_monitors(display_of(window))) out.push_back(monitor_json(info));
  return out;
}

// The point is in physical pixels. A monitor at 0,0 with logical width 1920 and scale 2 covers x
// from 0 up to 3839; 3840 is already outside it.
json monitor_from_point(GtkWindow* window, double x, double y) {
  const auto monitors = all_monitors(display_of(window));
  const auto index = monitor_at_point(monitors, x, y);
  return index ? monitor_json(monitors[*index]) : json(nullptr);
}

Result<json> cursor_position(GtkWindow* window) {
  auto* display = display_of(window);
  auto* seat = gdk_display_get_default_seat(display);
  auto* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return fail(std::string(k_no_pointer));
  double x = 0, y = 0;
  gdk_device_get_position_double(pointer, nullptr, &x, &y);
  // GDK reports logical root coordinates; the monitor under the pointer
  // gives the scale.
  auto* monitor = gdk_display_get_monitor_at_point(display, static_cast<int>(x), static_cast<int>(y));
  const double scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1.0;
  return json{{"x", x * scale}, {"y", y * scale}};
}

}  // namespace ostrel::commands
