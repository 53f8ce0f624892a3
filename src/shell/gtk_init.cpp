#include "shell/gtk_init.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/owners.hpp"

namespace ostrel::shell {
namespace {

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

// The back ends GDK tries, in its order: GDK_BACKEND's list, where "*"
// stands for every back end in GDK's own order (Wayland before X11).
std::vector<std::string_view> backends_tried(std::string_view list, bool& wayland_named) {
  std::vector<std::string_view> out;
  auto add = [&](std::string_view backend) {
    if (std::ranges::find(out, backend) == out.end()) out.push_back(backend);
  };
  while (true) {
    const auto comma = list.find(',');
    const auto name = list.substr(0, comma);
    if (name == "*") {
      add("wayland");
      add("x11");
    } else if (name == "wayland" || name == "x11") {
      wayland_named = wayland_named || name == "wayland";
      add(name);
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace

bool init_gtk(int argc, char* const* argv) {
  std::vector<char*> copy(argv, argv + argc);
  copy.push_back(nullptr);
  int gtk_argc = argc;
  char** gtk_argv = copy.data();
  return gtk_init_check(&gtk_argc, &gtk_argv);
}

DisplaySettings display_settings_from_environment() {
  const char* option = gdk_get_display_arg_name();
  return {.gdk_backend = env_value("GDK_BACKEND"),
          .display_option = option ? std::optional<std::string>(option) : std::nullopt,
          .wayland_display = env_value("WAYLAND_DISPLAY"),
          .x11_display = env_value("DISPLAY"),
          .runtime_dir = std::getenv("XDG_RUNTIME_DIR") != nullptr};
}

std::string displays_tried(const DisplaySettings& s) {
  bool wayland_named = false;
  // The views in `backends` point into this string: keep it for the loop.
  const std::string gdk_backend = s.gdk_backend.value_or("*");
  const auto backends = backends_tried(gdk_backend, wayland_named);
  std::vector<std::string> names;
  auto add = [&](std::string name) {
    if (std::ranges::find(names, name) == names.end()) names.push_back(std::move(name));
  };
  for (auto backend : backends) {
    if (backend == "wayland") {
      // libwayland's default socket when nothing names one.
      auto name = s.display_option.value_or(s.wayland_display.value_or("wayland-0"));
      if (s.runtime_dir) add(std::move(name));
      // GDK does not even try Wayland without a runtime directory; say so
      // where Wayland was asked for.
      else if (s.display_option || s.wayland_display || wayland_named) add(name + " (XDG_RUNTIME_DIR unset)");
    } else if (auto name = s.display_option ? s.display_option : s.x11_display) {
      add(*name);
    }
  }
  if (names.empty()) return "no display is set (WAYLAND_DISPLAY, DISPLAY)";
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

std::string wayland_app_id(const std::string& identifier, const char* argv0) {
  const GCharPtr base(g_path_get_basename(argv0 ? argv0 : ""));
  const char* program = g_get_prgname();
  if (program && std::string_view(program) != base.get()) return program;
  return identifier;
}

}  // namespace ostrel::shell
