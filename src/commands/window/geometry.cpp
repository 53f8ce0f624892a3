/*
 * Converts GTK's logical coordinates into the physical pixels the page works with, and writes them
 * as JSON. Positions, sizes and monitor rectangles all pass through round_clamped after scaling,
 * while monitor_at_point compares unrounded edges. Two small text rules, for the target label and
 * the theme, stand beside them.
 */
#include "commands/window/geometry.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace ostrel::commands {
namespace {

using nlohmann::json;

template <class T>
T round_clamped(double value) {
  using Limits = std::numeric_limits<T>;
  // NaN would pass through clamp, and casting it to an integer is undefined.
  if (std::isnan(value)) return 0;
  // Clamped while still a double, so the cast stays in range: a width of -3 becomes 0 as an
  // unsigned value. Halves round away from zero.
  return static_cast<T>(
      std::clamp(std::round(value), static_cast<double>(Limits::min()), static_cast<double>(Limits::max())));
}

json rect_json(const LogicalRect& rect, double scale) {
  return json{{"position", to_json(to_physical_position(rect.x, rect.y, scale))},
              {"size", to_json(to_physical_size(rect.width, rect.height, scale))}};
}

}  // namespace

std::string target_label(const std::optional<std::string>& label, std::string_view caller) {
  // An empty label counts as none, and the caller's own label is used.
  if (label && !label->empty()) return *label;
  return std::string(caller);
}

PhysicalPosition to_physical_position(double x, double y, double scale) {
  // Scaled first, then rounded: 10.3 at scale 2 gives 21, not 20.
  return {round_clamped<std::int32_t>(x * scale), round_clamped<std::int32_t>(y * scale)};
}

PhysicalSize to_physical_size(double width, double height, double scale) {
  return {round_clamped<std::uint32_t>(width * scale), round_clamped<std::uint32_t>(height * scale)};
}

json to_json(PhysicalPosition position) { return json{{"x", position.x}, {"y", position.y}}; }

json to_json(PhysicalSize size) { return json{{"width", size.width}, {"height", size.height}}; }

json monitor_json(const MonitorInfo& monitor) {
  const double scale = monitor.scale_factor;
  auto whole = rect_json(monitor.geometry, scale);
  return json{{"name", monitor.name ? json(*monitor.name) : json(nullptr)},
              {"size", whole["size"]},
              {"position", whole["position"]},
              {"workArea", rect_json(monitor.workarea, scale)},
              {"scaleFactor", scale}};
}

std::optional<std::size_t> monitor_at_point(std::span<const MonitorInfo> monitors, double x, double y) {
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const auto& m = monitors[i];
    const double scale = m.scale_factor;
    const double left = m.geometry.x * scale, top = m.geometry.y * scale;
    const double right = left + m.geometry.width * scale, bottom = top + m.geometry.height * scale;
    // The right and bottom edges are outside. With two monitors 1920 wide side by side at scale 1,
    // x = 1920 belongs to the second. Where monitors overlap, the first in the list wins.
    if (x >= left && x < right && y >= top && y < bottom) return i;
  }
  return std::nullopt;
}

std::string_view theme_for_gtk_theme_name(std::string_view name) {
  constexpr std::array<std::string_view, 3> k_dark_endings{"-dark", "-Dark", "-Darker"};
  // The ending must match in case and hyphen: "Adwaita-dark" is dark, "Adwaita" is light.
  const bool dark = std::ranges::any_of(k_dark_endings, [&](std::string_view end) { return name.ends_with(end); });
  return dark ? "dark" : "light";
}

}  // namespace ostrel::commands
