#pragma once
// The diagnostic log. The shell installs no sink: records are formatted by
// nobody and dropped, so nothing reaches the terminal or the disk. The calls
// stay in the code to mark what a developer would want to trace.
#include <string_view>

namespace ostrel {

enum class LogLevel { Debug, Info, Warn, Error };

inline void diagnostic(LogLevel /*level*/, std::string_view /*message*/) noexcept {}

}  // namespace ostrel
