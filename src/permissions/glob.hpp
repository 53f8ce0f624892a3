#pragma once
// Glob matching of window and web view labels.
#include <string_view>

namespace ostrel::permissions {

// True when `pattern` matches the whole of `label`, case-sensitively: `*` is
// any run of characters, `?` one character, `[...]` (or `[!...]`) one
// character of (not of) a class, and a backslash makes the next character
// literal. There are no path rules: `*` also crosses `/` and a leading `.`.
[[nodiscard]] bool glob_match(std::string_view pattern, std::string_view label);

}  // namespace ostrel::permissions
