#pragma once
// When the program runs from an AppImage's AppDir on the libraries it carries
// (core/carried_libraries.hpp), points WebKitGTK, GTK, GLib and their modules
// at the carried files. Does nothing for a program on the system's libraries.

namespace ostrel::shell {

// Call first, before any thread exists and before GTK or WebKit start: it
// sets environment variables.
void use_carried_libraries();

}  // namespace ostrel::shell
