/*
 * Pins down the glob dialect of glob_match with a table of pattern and label pairs, followed by
 * texts that contain a NUL byte.
 */
#include "permissions/glob.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

namespace ostrel::permissions {
namespace {

struct GlobCase {
  std::string_view pattern;
  std::string_view label;
  bool matches;
};

TEST(Glob, MatchesWholeLabelsCaseSensitively) {
  // A "*" may match nothing, and it also takes slashes and a leading dot. The C++ literal "\\*" is
  // the pattern \*, which matches one literal star.
  const auto cases = std::to_array<GlobCase>({
      {"main", "main", true},    {"main", "Main", false},       {"main", "main2", false},
      {"main", "xmain", false},  {"main", "", false},           {"ma?n", "main", true},
      {"main*", "main-2", true}, {"main*", "main", true},       {"*", "", true},
      {"*", "any label", true},  {"win-?", "win-1", true},      {"win-?", "win-12", false},
      {"win-?", "win-", false},  {"[ab]x", "ax", true},         {"[ab]x", "cx", false},
      {"[!a]x", "bx", true},     {"[!a]x", "ax", false},        {"[a-c]1", "b1", true},
      {"a/*", "a/b/c", true},    {"*", ".hidden", true},        {"\\*", "*", true},
      {"\\*", "x", false},       {"*-view", "main-view", true}, {"*-view", "main-views", false},
  });
  for (const auto& c : cases)
    EXPECT_EQ(glob_match(c.pattern, c.label), c.matches) << "pattern '" << c.pattern << "' label '" << c.label << "'";
}

TEST(Glob, TextsWithNulNeverMatch) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the bytes after the NUL. Cut at the NUL, the label would read "main" and
  // match.
  EXPECT_FALSE(glob_match("main", "main\0evil"sv));
  EXPECT_FALSE(glob_match("main\0*"sv, "main"));
}

}  // namespace
}  // namespace ostrel::permissions
