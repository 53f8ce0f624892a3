#pragma once
// The launch record: command-line arguments and the AppImage variables,
// captured once at start-up.
#include <optional>
#include <string>
#include <vector>

namespace ostrel::app {

struct LaunchRecord {
  std::vector<std::string> args;  // raw, as the OS gave them
  std::optional<std::string> appimage;
  std::optional<std::string> appdir;
};

[[nodiscard]] LaunchRecord read_environment(int argc, char** argv);

// True when APPIMAGE or APPDIR is set although `executable` does not lie in
// an AppImage mount ("<TMPDIR or /tmp>/.mount_..."): a program that is not an
// AppImage should not trust those variables. `tmpdir` is TMPDIR's value.
[[nodiscard]] bool appimage_variables_suspicious(const LaunchRecord& env, const std::string& executable,
                                                 const std::optional<std::string>& tmpdir);

}  // namespace ostrel::app
