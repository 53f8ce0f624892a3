#pragma once
// A test that needs a tool the bootstrap installs skips without it on a
// developer's machine; under CI (CI=true) it fails instead, so that a missing
// package never passes as a skipped test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace ostrel::test {

inline bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace ostrel::test

// Ends the test: a skip, or a failure under CI.
#define OSTREL_TOOL_MISSING(message)                                \
  do {                                                              \
    if (::ostrel::test::in_ci()) {                                  \
      FAIL() << (message) << " (scripts/bootstrap.sh installs it)"; \
    }                                                               \
    GTEST_SKIP() << (message);                                      \
  } while (false)
