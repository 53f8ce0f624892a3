#pragma once
#include <optional>
#include <string>

namespace ostrel::shell {

// Initialises GTK with the process's arguments, so that its standard options
// (--display, --class, --name, --g-fatal-warnings, ...) apply. GTK removes
// the options it took from the array it is handed; it is handed a copy, so
// `argv` keeps every argument for the launch record. False when GTK
// cannot be initialised (no display).
[[nodiscard]] bool init_gtk(int argc, char* const* argv);

// What decides which displays GDK tries to open.
struct DisplaySettings {
  std::optional<std::string> gdk_backend = std::nullopt;      // GDK_BACKEND
  std::optional<std::string> display_option = std::nullopt;   // GTK's --display
  std::optional<std::string> wayland_display = std::nullopt;  // WAYLAND_DISPLAY
  std::optional<std::string> x11_display = std::nullopt;      // DISPLAY
  bool runtime_dir = false;                                   // XDG_RUNTIME_DIR is set
};

[[nodiscard]] DisplaySettings display_settings_from_environment();

// The displays GDK tried, in its order, for the start-up failure's message:
// a Wayland socket (WAYLAND_DISPLAY, or libwayland's default) and an X
// display (DISPLAY), or the --display option for both.
[[nodiscard]] std::string displays_tried(const DisplaySettings& settings);

// The app_id for Wayland: the application identifier, which names the
// desktop entry, unless GTK's --name option named the program (after
// init_gtk), whose name GTK then gives the window on every display.
[[nodiscard]] std::string wayland_app_id(const std::string& identifier, const char* argv0);

}  // namespace ostrel::shell
