#pragma once

namespace ostrel::shell {

// Initialises GTK with the process's arguments, so that its standard options
// (--display, --class, --name, --g-fatal-warnings, ...) apply. GTK removes
// the options it took from the array it is handed; it is handed a copy, so
// `argv` keeps every argument for the launch record. False when GTK
// cannot be initialised (no display).
[[nodiscard]] bool init_gtk(int argc, char* const* argv);

}  // namespace ostrel::shell
