#pragma once
// The display-free rules of the window and web view groups: which label a
// command targets, physical pixels from GDK's logical ones, the monitor
// record the page receives and the theme named by a GTK theme.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ostrel::commands {

inline constexpr std::string_view k_window_not_found = "window not found";
inline constexpr std::string_view k_web_view_not_found = "webview not found";
// Reads the window system cannot answer.
inline constexpr std::string_view k_no_surface = "the window has no window-system surface yet";
inline constexpr std::string_view k_no_pointer = "the display has no pointer";
inline constexpr std::string_view k_webview_not_placed = "the webview is not placed in a window";

// The `label` argument when it is a non-empty text, else the caller's own.
[[nodiscard]] std::string target_label(const std::optional<std::string>& label, std::string_view caller);

struct PhysicalPosition {
  std::int32_t x = 0, y = 0;
};
struct PhysicalSize {
  std::uint32_t width = 0, height = 0;
};

// Logical pixels times the scale factor, rounded to the nearest pixel and
// clamped to the type's range (sizes never below zero).
[[nodiscard]] PhysicalPosition to_physical_position(double x, double y, double scale);
[[nodiscard]] PhysicalSize to_physical_size(double width, double height, double scale);

[[nodiscard]] nlohmann::json to_json(PhysicalPosition position);
[[nodiscard]] nlohmann::json to_json(PhysicalSize size);

struct LogicalRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// A monitor as GDK describes it: logical geometry and an integer scale.
struct MonitorInfo {
  std::optional<std::string> name;
  LogicalRect geometry;
  LogicalRect workarea;
  int scale_factor = 1;
};

// {"name", "size", "position", "workArea": {"position", "size"},
// "scaleFactor"}, in physical pixels.
[[nodiscard]] nlohmann::json monitor_json(const MonitorInfo& monitor);

// The first monitor whose physical rectangle holds the physical point
// (left and top edges inside, right and bottom edges outside).
[[nodiscard]] std::optional<std::size_t> monitor_at_point(std::span<const MonitorInfo> monitors, double x, double y);

// "dark" for a theme name ending in "-dark", "-Dark" or "-Darker", else "light".
[[nodiscard]] std::string_view theme_for_gtk_theme_name(std::string_view name);

}  // namespace ostrel::commands
