#pragma once
// The window group's reads of a GTK window, run on the main thread.
#include <gtk/gtk.h>

#include <nlohmann/json.hpp>
#include <span>

#include "commands/shared/command_group.hpp"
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

// Reads the arguments and the target window on a worker and returns `query`
// as the main-thread work (in group.cpp).
[[nodiscard]] Result<MainWork> prepare_query(const app::AppHandle& app, const app::InvokeRequest& request,
                                             WindowQuery query);

template <WindowQuery Query>
[[nodiscard]] Result<MainWork> query_command(const app::AppHandle& app, const app::InvokeRequest& request) {
  return prepare_query(app, request, Query);
}

// The window group's commands: one query each, run as a runtime task.
[[nodiscard]] std::span<const GroupCommand> window_commands();

// The monitor commands' GDK side.
[[nodiscard]] nlohmann::json current_monitor(GtkWindow* window);
[[nodiscard]] nlohmann::json primary_monitor(GtkWindow* window);
[[nodiscard]] nlohmann::json available_monitors(GtkWindow* window);
[[nodiscard]] nlohmann::json monitor_from_point(GtkWindow* window, double x, double y);
[[nodiscard]] Result<nlohmann::json> cursor_position(GtkWindow* window);

}  // namespace ostrel::commands
