// The text rules of the path group, as tables of inputs and exact answers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/path/rules.hpp"

namespace ostrel::commands::path {
namespace {

using Pieces = std::vector<std::string>;

// An expected answer: the text, or nothing for a failure with `error`.
struct Expect {
  // Decides which half of the row counts: when set, check compares the value, and when empty it
  // expects a failure and compares `error`.
  std::optional<std::string> text;
  std::string error;
};
Expect ok(std::string text) { return {std::move(text), {}}; }
Expect err(std::string_view error) { return {std::nullopt, std::string(error)}; }

// Compares one result with one row, reading only the half that applies. `input` is there to name
// the row in the failure message, since the whole table shares these few assertions.
void check(const Result<std::string>& got, const Expect& want, const std::string& input) {
  if (want.text) {
    // Fatal, because the next line dereferences `got`. A fatal assertion returns from this helper
    // alone, so the loop in the calling test still goes on to the remaining rows.
    ASSERT_TRUE(got.has_value()) << input << ": " << got.error().message;
    EXPECT_EQ(*got, *want.text) << input;
  } else {
    ASSERT_FALSE(got.has_value()) << input << " gave " << *got;
    EXPECT_EQ(got.error().message, want.error) << input;
  }
}

// A ".." removes the component before it and is dropped when there is none, so "/a/../.." stops at
// "/" and "a/b/../../.." ends up empty. The lone ".." is the exception and comes back unchanged,
// while "../a" gives "a".
TEST(PathNormalize, ResolvesDotsAndKeepsTrailingSeparator) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/./b/../c/", "a/c/"},
      {"/", "//"},  // the trailing "/" is appended even after the root
      {"../a", "a"},
      {"/..", "/"},
      {"/a/../..", "/"},
      {"..", ".."},
      {".", "."},
      {"", ""},
      {"./a", "a"},
      {"/a//b", "/a/b"},
      {"//a", "/a"},
      {"a/b/../../..", ""},
      {"/a/b/", "/a/b/"},
      {"a/.", "a"},
      {"a\\", "a\\/"},  // a trailing backslash counts as a trailing separator
      // Nothing left of a relative path with a trailing "/": it stays
      // relative instead of becoming the root.
      {"a/../", "./"},
      {"../", "./"},
      {"./", "./"},
  };
  for (const auto& [input, want] : cases) EXPECT_EQ(normalize(input), want) << input;
}

// The pieces are strung together first and collapsed afterwards: "a", "../b", "c/" becomes
// a/../b/c/ and then "b/c". Unlike normalize, join loses the trailing separator, and it answers
// "." where nothing is left.
TEST(PathJoin, JoinsWithSeparatorAndCollapses) {
  const std::vector<std::pair<Pieces, std::string>> cases = {
      {{"a", "../b", "c/"}, "b/c"},
      {{}, "."},
      {{"/a", "b"}, "/a/b"},
      {{"a", "/b"}, "a/b"},  // an absolute piece does not replace the others
      {{"a", ".."}, "."},
      {{"/", ".."}, "/"},
      {{"a/", "b"}, "a/b"},
      {{"."}, "."},
      {{"", "a"}, "a"},  // an empty piece does not make the result absolute
      {{""}, "."},
      {{"a\\", "b"}, "a\\b"},  // no "/" after a piece ending in a backslash
      {{"a", "./b", "c/.."}, "a/b"},
  };
  // A vector has no stream operator of its own, so PrintToString renders the pieces for the
  // failure message.
  for (const auto& [pieces, want] : cases) EXPECT_EQ(join(pieces), want) << ::testing::PrintToString(pieces);
}

// Pieces apply from left to right, and here, unlike in join, an absolute piece discards everything
// before it: "/foo/bar" replaces "/w/x", "/tmp/file" replaces that, and "baz" is appended. Going
// up stops at the root, so four ".." from the two-level "/w/x" still give "/".
TEST(PathResolve, AppliesPiecesToTheCurrentDirectory) {
  const std::vector<std::pair<Pieces, std::string>> cases = {
      {{}, "/w/x"},
      {{"."}, "/w/x"},
      {{"a", "../b"}, "/w/x/b"},
      {{"..", "b"}, "/w/b"},
      {{"/foo/bar", "/tmp/file", "baz"}, "/tmp/file/baz"},
      {{"..", "..", "..", ".."}, "/"},
      {{""}, "/w/x"},
      {{"a/"}, "/w/x/a"},
  };
  for (const auto& [pieces, want] : cases) EXPECT_EQ(resolve("/w/x", pieces), want) << ::testing::PrintToString(pieces);
}

// The work is on the text alone: a final ".." is dropped like an ordinary name, so "a/.." gives
// "a", whereas a final "." is ignored, so "a/." loses its "a". An empty answer is a success ("a"
// has an empty parent) and must stay distinct from the k_no_parent failure of "/" and "".
TEST(PathDirname, DropsTheLastComponent) {
  const std::vector<std::pair<std::string, Expect>> cases = {
      {"/x/file.txt", ok("/x")}, {"a", ok("")},           {"/a", ok("/")},
      {"a/b/", ok("a")},         {"./a", ok(".")},        {"a/..", ok("a")},
      {"a/.", ok("")},           {"/", err(k_no_parent)}, {"", err(k_no_parent)},
      {"//", err(k_no_parent)},
  };
  for (const auto& [input, want] : cases) check(dirname(input), want, input);
}

// An empty extension and a missing one differ: "file." succeeds with empty text, "/x/file" fails.
// A dot that opens the name does not start an extension, so ".profile" fails, but in "..a" the
// last dot is the second character and "a" counts. Dots in earlier components are ignored, as
// "a.b/c" shows.
TEST(PathExtname, TextAfterTheLastDotOfTheLastComponent) {
  const std::vector<std::pair<std::string, Expect>> cases = {
      {"/x/file.txt", ok("txt")},
      {"a.tar.gz", ok("gz")},
      {"file.", ok("")},
      {"..a", ok("a")},
      {"dir/file.txt/", ok("txt")},
      {"/x/file", err(k_no_extension)},
      {".profile", err(k_no_extension)},
      {"a.b/c", err(k_no_extension)},
      {"/", err(k_no_extension)},
      {"a/..", err(k_no_extension)},
      {".", err(k_no_extension)},
      {"", err(k_no_extension)},
  };
  for (const auto& [input, want] : cases) check(extname(input), want, input);
}

// The ending is matched as plain text rather than as an extension: "txt" leaves "file." with its
// dot, and an ending that does not match, such as ".md", leaves the name whole.
TEST(PathBasename, LastComponentWithOptionalEndingRemoved) {
  struct Case {
    std::string path;
    std::optional<std::string> ext;
    Expect want;
  };
  const std::vector<Case> cases = {
      {"/x/file.txt", ".txt", ok("file")},
      {"/x/file.txt", std::nullopt, ok("file.txt")},
      {"/x/file.txt", ".md", ok("file.txt")},
      {"/x/file.txt", "txt", ok("file.")},
      {".txt", ".txt", ok("")},  // removed even when nothing is left
      {"a/b/", std::nullopt, ok("b")},
      {"a/b/.", std::nullopt, ok("b")},
      {"/", std::nullopt, err(k_no_basename)},
      {"a/..", std::nullopt, err(k_no_basename)},
      {"", std::nullopt, err(k_no_basename)},
      {".", std::nullopt, err(k_no_basename)},
  };
  // basename takes the ending as a pointer, with null for none. The pointer refers to the string
  // held in `cases`, which outlives the call.
  for (const auto& c : cases) check(basename(c.path, c.ext ? &*c.ext : nullptr), c.want, c.path);
}

// Only the first character matters: ".." parts further on change nothing, and "~/a" is relative
// because the tilde is not expanded.
TEST(PathIsAbsolute, OnlyALeadingSlash) {
  EXPECT_TRUE(is_absolute("/"));
  EXPECT_TRUE(is_absolute("/a/../b"));
  EXPECT_FALSE(is_absolute("a/b"));
  EXPECT_FALSE(is_absolute("./a"));
  EXPECT_FALSE(is_absolute(""));
  EXPECT_FALSE(is_absolute("~/a"));
}

TEST(PathPieces, PushAndResourceRebuilding) {
  // push adds a separator only where the base lacks one, and an absolute piece replaces the base,
  // as in resolve.
  EXPECT_EQ(push("/base", "a/b"), "/base/a/b");
  EXPECT_EQ(push("/base/", "a"), "/base/a");
  EXPECT_EQ(push("/base", "/abs"), "/abs");
  // Here ".." is renamed and never cancels the component before it: "a/../../b" keeps "a" and
  // gains two "_up_" parts. A leading "/" turns into "_root_", and "." parts vanish.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"../x", "_up_/x"}, {"/etc/passwd", "_root_/etc/passwd"}, {"./a/./b", "a/b"}, {"a/../../b", "a/_up_/_up_/b"},
      {"", ""},
  };
  for (const auto& [input, want] : cases) EXPECT_EQ(resource_relative(input), want) << input;
}

}  // namespace
}  // namespace ostrel::commands::path
