#pragma once
// How long a test waits for something that must happen: an answer, a posted
// task, a page's result. On a developer's machine it comes within
// milliseconds; a busy two-core machine running the sanitizer build is many
// times slower, and a wait that reaches this has failed either way, so it is
// generous. It is never a window in which something must not happen.
#include <chrono>

namespace ostrel::test {

inline constexpr std::chrono::seconds k_deadline{60};
// The same, for waits counted in seconds.
inline constexpr double k_deadline_seconds = std::chrono::duration<double>(k_deadline).count();

}  // namespace ostrel::test
