#pragma once
// The window group's reads of a GTK window, run on the main thread.
#include <gtk/gtk.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "window/registry.hpp"

namespace ostrel::commands {

// What a query gets: the target window and what the worker read beforehand.
struct WindowTarget {
  GtkWindow* window = nullptr;
  const window::Registry* registry = nullptr;
  // The window's configuration record; GTK has no such settings of its own.
  bool maximizable = true, minimizable = true;
  double x = 0, y = 0;  // monitor_from_point
};

using WindowQuery = Result<nlohmann::json> (*)(const WindowTarget& target);

// The query behind a window command, none for an unknown name.
[[nodiscard]] std::optional<WindowQuery> window_query(std::string_view command);

// The monitor commands' GDK side.
[[nodiscard]] nlohmann::json current_monitor(GtkWindow* window);
[[nodiscard]] nlohmann::json primary_monitor(GtkWindow* window);
[[nodiscard]] nlohmann::json available_monitors(GtkWindow* window);
[[nodiscard]] nlohmann::json monitor_from_point(GtkWindow* window, double x, double y);
[[nodiscard]] Result<nlohmann::json> cursor_position(GtkWindow* window);

}  // namespace ostrel::commands
