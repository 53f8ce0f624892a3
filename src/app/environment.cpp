/*
 * Copies the arguments and AppImage variables into a record, and compares the executable's path
 * with the mount prefix.
 */
#include "app/environment.hpp"

#include <cstdlib>

namespace ostrel::app {
namespace {

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace

LaunchRecord read_environment(int argc, char** argv) {
  LaunchRecord env;
  env.args.assign(argv, argv + argc);
  env.appimage = env_value("APPIMAGE");
  env.appdir = env_value("APPDIR");
  return env;
}

bool appimage_variables_suspicious(const LaunchRecord& env, const std::string& executable,
                                   const std::optional<std::string>& tmpdir) {
  if (!env.appimage && !env.appdir) return false;
  // With no TMPDIR, /tmp/.mount_abc/usr/bin/app passes, while /usr/bin/app is reported if either
  // variable is set.
  std::string prefix = tmpdir.value_or("/tmp") + "/.mount_";
  return !executable.starts_with(prefix);
}

}  // namespace ostrel::app
