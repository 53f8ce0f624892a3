#include "shell/carried_webkit.hpp"

#include <dlfcn.h>
#include <gio/gio.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <fmt/core.h>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/carried_libraries.hpp"
#include "core/owners.hpp"

namespace {

// Where the WebKitGTK this program was built against keeps its helper
// processes; the AppImage carries that same library, with this directory
// compiled into it.
constexpr const char* k_compiled_helper_dir = OSTREL_WEBKIT_HELPER_DIR;

struct HelperRedirect {
  std::string compiled_dir;
  std::string carried_dir;
};

// Set once by use_carried_libraries, before any thread exists; read only
// afterwards.
std::optional<HelperRedirect>& helper_redirect() {
  static std::optional<HelperRedirect> redirect;
  return redirect;
}

using SpawnFunction = GSubprocess* (*)(GSubprocessLauncher*, const gchar* const*, GError**);

SpawnFunction gio_spawnv() {
  static const auto k_gio_spawnv = reinterpret_cast<SpawnFunction>(dlsym(RTLD_NEXT, "g_subprocess_launcher_spawnv"));
  return k_gio_spawnv;
}

// The cache text in a file of its own that lives in memory only, named by
// /proc/self/fd/N: the AppDir is read-only and the cache must name it. The
// descriptor stays open (and is not inherited) for the life of the process,
// since GTK and gdk-pixbuf read their caches when they first need a module.
// Only this process reads these caches: WebKit's helper processes load no
// pixbuf loaders or input methods.
std::string cache_in_memory(const ostrel::carried::ModuleCache& cache, const std::string& appdir) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(cache.template_file.c_str(), &contents, &length, nullptr)) {
    return "/dev/null";
  }
  const ostrel::GCharPtr owned(contents);
  const std::string text = ostrel::carried::module_cache_for(std::string(contents, length), appdir);
  const int fd = memfd_create(cache.variable, MFD_CLOEXEC);
  if (fd < 0) return "/dev/null";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      close(fd);
      return "/dev/null";
    }
    done += static_cast<std::size_t>(n);
  }
  return fmt::format("/proc/self/fd/{}", fd);
}

}  // namespace

// WebKitGTK starts its web and network processes from the directory compiled
// into it (the system's /usr/lib/.../webkit2gtk-4.1), through GIO's
// g_subprocess_launcher_spawnv, directly or as the program that bubblewrap
// runs in the sandbox. The AppImage carries those processes beside the
// library, at a place known only when it runs (the runtime's mount point
// under TMPDIR). This definition in the executable comes before GIO's for
// every library of the process (the build exports it), and when the program
// runs on the carried WebKit it hands GIO the same arguments with the
// compiled-in directory replaced by the carried one, so the helpers match the
// library that starts them even where the host has a WebKitGTK of its own.
// Unlike the alternatives it writes nothing (the AppDir stays read-only),
// keeps the working directory that the page and the path commands see, and
// passes paths as whole arguments, so spaces in them do no harm.
extern "C" GSubprocess* g_subprocess_launcher_spawnv(GSubprocessLauncher* launcher, const gchar* const* argv,
                                                     GError** error) {
  const SpawnFunction spawn = gio_spawnv();
  if (spawn == nullptr) {
    g_set_error_literal(error, G_SPAWN_ERROR, G_SPAWN_ERROR_FAILED, "g_subprocess_launcher_spawnv is missing");
    return nullptr;
  }
  const auto& redirect = helper_redirect();
  if (!redirect || argv == nullptr) return spawn(launcher, argv, error);
  try {
    std::vector<std::string> arguments;
    for (const gchar* const* a = argv; *a != nullptr; ++a) {
      auto carried = ostrel::carried::redirected_helper(*a, redirect->compiled_dir, redirect->carried_dir);
      arguments.push_back(carried ? std::move(*carried) : std::string(*a));
    }
    std::vector<const gchar*> pointers;
    pointers.reserve(arguments.size() + 1);
    for (const auto& argument : arguments) pointers.push_back(argument.c_str());
    pointers.push_back(nullptr);
    return spawn(launcher, pointers.data(), error);
  } catch (...) {
    return spawn(launcher, argv, error);
  }
}

namespace ostrel::shell {

std::optional<std::filesystem::path> use_carried_libraries() {
  const auto carried = carried::detect_carried_libraries(reinterpret_cast<const void*>(&webkit_get_major_version));
  if (!carried) return std::nullopt;
  helper_redirect() = HelperRedirect{k_compiled_helper_dir, carried->webkit_helper_dir().string()};
  std::error_code ec;
  const bool host_has_fonts_conf = std::filesystem::exists("/etc/fonts/fonts.conf", ec);
  const auto lookup = [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  for (const auto& [name, value] : carried::carried_environment(*carried, lookup, host_has_fonts_conf))
    setenv(name.c_str(), value.c_str(), 1);
  for (const auto& cache : carried::module_caches(*carried))
    setenv(cache.variable, cache_in_memory(cache, carried->appdir.string()).c_str(), 1);
  return carried->appdir;
}

}  // namespace ostrel::shell
