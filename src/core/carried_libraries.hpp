#pragma once
// The libraries an AppImage carries beside the program (packaging/appimage):
// whether this process runs on them, and what the program must tell WebKit,
// GTK, GLib and their modules so that they keep to the carried files instead
// of the host's. The rules are pure; detect_carried_libraries looks at the
// running process.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel::carried {

struct CarriedLibraries {
  std::filesystem::path appdir;   // the AppDir: the program is appdir/usr/bin/<name>
  std::filesystem::path lib_dir;  // appdir/usr/lib, where every carried library lies

  [[nodiscard]] std::filesystem::path webkit_helper_dir() const { return lib_dir / "webkit2gtk-4.1"; }
};

// The carried set when the program at `executable` (canonical) runs on the
// WebKitGTK library at `webkit_library` (canonical) and that library lies in
// the lib directory beside the program's bin directory; nothing when the
// program uses the system's WebKitGTK (a .deb, an .rpm, the build tree).
[[nodiscard]] std::optional<CarriedLibraries> carried_libraries_for(const std::filesystem::path& executable,
                                                                    const std::filesystem::path& webkit_library);

// The carried set of this process: the canonical /proc/self/exe and the
// library that holds `webkit_symbol` (any function of libwebkit2gtk), and
// the carried helper processes must exist.
[[nodiscard]] std::optional<CarriedLibraries> detect_carried_libraries(const void* webkit_symbol);

// WebKit starts its helper processes by the directory compiled into the
// library; an argument that names a file in `compiled_dir` names the same
// file in `carried_dir` instead. Nothing when the argument is something else.
[[nodiscard]] std::optional<std::string> redirected_helper(std::string_view argument, std::string_view compiled_dir,
                                                           std::string_view carried_dir);

// A module cache of gdk-pixbuf or GTK (written at build time with its
// modules as "@APPDIR@/usr/lib/...") for the AppDir at `appdir`: the
// placeholder replaced by the path, quoted as both readers unquote it.
[[nodiscard]] std::string module_cache_for(std::string_view cache_template, std::string_view appdir);

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The module caches the program writes for the carried modules when it
// starts, and the variables that name them.
struct ModuleCache {
  const char* variable;
  std::filesystem::path template_file;
};
[[nodiscard]] std::vector<ModuleCache> module_caches(const CarriedLibraries& carried);

// The variables that keep GLib, GTK, WebKit, GStreamer and fontconfig to the
// carried modules and data, as (name, value) to set, given the current
// environment and whether the host has a fontconfig configuration of its own.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> carried_environment(const CarriedLibraries& carried,
                                                                                   const EnvLookup& env,
                                                                                   bool host_has_fonts_conf);

}  // namespace ostrel::carried
