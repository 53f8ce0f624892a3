#include "core/carried_libraries.hpp"

#include <dlfcn.h>

#include <system_error>

namespace ostrel::carried {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_placeholder = "@APPDIR@";

// Both readers (gdk-pixbuf's and GTK's) take a quoted string with backslash
// escapes for the backslash, the quote and the line feed, and every other
// byte as it is.
std::string quoted_in_cache(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string prepended(const fs::path& first, const std::optional<std::string>& rest) {
  if (!rest || rest->empty()) return first.string();
  return first.string() + ":" + *rest;
}

}  // namespace

std::optional<CarriedLibraries> carried_libraries_for(const fs::path& executable, const fs::path& webkit_library) {
  const fs::path bin = executable.parent_path();
  if (bin.filename() != "bin" || bin.parent_path().filename() != "usr") return std::nullopt;
  const fs::path usr = bin.parent_path();
  // The system's own /usr is no AppDir, even where its WebKitGTK lies in
  // /usr/lib (Arch Linux).
  if (usr.parent_path() == usr.root_path() || webkit_library.parent_path() != usr / "lib") return std::nullopt;
  return CarriedLibraries{.appdir = usr.parent_path(), .lib_dir = usr / "lib"};
}

std::optional<CarriedLibraries> detect_carried_libraries(const void* webkit_symbol) {
  Dl_info info{};
  if (dladdr(webkit_symbol, &info) == 0 || info.dli_fname == nullptr) return std::nullopt;
  std::error_code ec;
  const fs::path executable = fs::canonical("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  const fs::path library = fs::canonical(info.dli_fname, ec);
  if (ec) return std::nullopt;
  auto carried = carried_libraries_for(executable, library);
  if (!carried || !fs::is_regular_file(carried->webkit_helper_dir() / "WebKitWebProcess", ec)) return std::nullopt;
  return carried;
}

std::optional<std::string> redirected_helper(std::string_view argument, std::string_view compiled_dir,
                                             std::string_view carried_dir) {
  if (compiled_dir.empty() || argument.size() <= compiled_dir.size() || !argument.starts_with(compiled_dir) ||
      argument[compiled_dir.size()] != '/')
    return std::nullopt;
  std::string out(carried_dir);
  out += argument.substr(compiled_dir.size());
  return out;
}

std::string module_cache_for(std::string_view cache_template, std::string_view appdir) {
  const std::string replacement = quoted_in_cache(appdir);
  std::string out;
  out.reserve(cache_template.size());
  std::size_t from = 0;
  for (std::size_t at = cache_template.find(k_placeholder); at != std::string_view::npos;
       at = cache_template.find(k_placeholder, from)) {
    out += cache_template.substr(from, at - from);
    out += replacement;
    from = at + k_placeholder.size();
  }
  out += cache_template.substr(from);
  return out;
}

std::vector<ModuleCache> module_caches(const CarriedLibraries& carried) {
  return {
      {"GDK_PIXBUF_MODULE_FILE", carried.lib_dir / "gdk-pixbuf-2.0/2.10.0/loaders.cache.in"},
      {"GTK_IM_MODULE_FILE", carried.lib_dir / "gtk-3.0/3.0.0/immodules.cache.in"},
  };
}

std::vector<std::pair<std::string, std::string>> carried_environment(const CarriedLibraries& carried,
                                                                     const EnvLookup& env, bool host_has_fonts_conf) {
  const fs::path& lib = carried.lib_dir;
  std::vector<std::pair<std::string, std::string>> vars = {
      // WebKit's web process loads the bundle that the UI process names.
      {"WEBKIT_INJECTED_BUNDLE_PATH", (carried.webkit_helper_dir() / "injected-bundle").string()},
      // Only the carried GIO modules: the host's are built for the host's GLib.
      {"GIO_MODULE_DIR", (lib / "gio/modules").string()},
      // GTK's own schemas first; the host's (the desktop's settings) still count.
      {"GSETTINGS_SCHEMA_DIR", prepended(carried.appdir / "usr/share/glib-2.0/schemas", env("GSETTINGS_SCHEMA_DIR"))},
      // The carried print backends before the host's.
      {"GTK_PATH", prepended(lib / "gtk-3.0", env("GTK_PATH"))},
      // No plug-ins of the host's GStreamer in the carried one.
      {"GST_PLUGIN_SYSTEM_PATH_1_0", (lib / "gstreamer-1.0").string()},
  };
  if (!host_has_fonts_conf && !env("FONTCONFIG_FILE"))
    vars.emplace_back("FONTCONFIG_FILE", (carried.appdir / "usr/etc/fonts/fonts.conf").string());
  return vars;
}

}  // namespace ostrel::carried
