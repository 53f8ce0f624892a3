#pragma once
// When the program runs from an AppImage's AppDir on the libraries it carries
// (core/carried_libraries.hpp), points WebKitGTK, GTK, GLib and their modules
// at the carried files. Does nothing for a program on the system's libraries.
#include <filesystem>
#include <optional>

namespace ostrel::shell {

// Call first, before any thread exists and before GTK or WebKit start: it
// sets environment variables. Answers the AppDir when the program runs on
// the carried libraries: the web processes start from there, so a sandbox
// must let them read it.
[[nodiscard]] std::optional<std::filesystem::path> use_carried_libraries();

}  // namespace ostrel::shell
