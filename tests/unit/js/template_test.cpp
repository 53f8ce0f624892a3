#include "js/template.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace ostrel::js {
namespace {

struct FillCase {
  const char* name;
  std::string source;
  SlotValues values;
  std::string expected;
};

class FillSlots : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillSlots, ReplacesExactlyTheNamedSlots) {
  const FillCase& c = GetParam();
  EXPECT_EQ(fill_slots(c.source, c.values), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FillSlots,
    ::testing::Values(
        FillCase{"one", "const k = __OSTREL_SLOT_key__;", {{"key", "\"v\""}}, "const k = \"v\";"},
        FillCase{"repeated", "__OSTREL_SLOT_a__+__OSTREL_SLOT_a__", {{"a", "1"}}, "1+1"},
        FillCase{"adjacent", "__OSTREL_SLOT_a____OSTREL_SLOT_b__", {{"a", "1"}, {"b", "2"}}, "12"},
        FillCase{"underscored_name", "x(__OSTREL_SLOT_window_label__)", {{"window_label", "'m'"}}, "x('m')"},
        FillCase{"empty_value", "__OSTREL_SLOT_freeze__;", {{"freeze", ""}}, ";"},
        FillCase{"unknown_slot_kept", "a __OSTREL_SLOT_other__ b", {{"key", "1"}}, "a __OSTREL_SLOT_other__ b"},
        // A value that looks like a slot is inserted, never expanded again.
        FillCase{"value_not_rescanned",
                 "__OSTREL_SLOT_a__ __OSTREL_SLOT_b__",
                 {{"a", "__OSTREL_SLOT_b__"}, {"b", "2"}},
                 "__OSTREL_SLOT_b__ 2"},
        FillCase{"unterminated", "x __OSTREL_SLOT_key", {{"key", "1"}}, "x __OSTREL_SLOT_key"},
        FillCase{"no_slots", "plain();", {{"key", "1"}}, "plain();"}),
    [](const ::testing::TestParamInfo<FillCase>& p) { return std::string(p.param.name); });

TEST(JsonLiteral, EscapesWhatWouldEndOrBreakTheLiteral) {
  EXPECT_EQ(json_literal("main"), "\"main\"");
  EXPECT_EQ(json_literal("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(json_literal("line\nbreak\x01"), "\"line\\nbreak\\u0001\"");
  // Invalid UTF-8 becomes U+FFFD instead of failing.
  EXPECT_EQ(json_literal("\xff"), "\"\xef\xbf\xbd\"");
}

// Names are filled into scripts that quote them with single quotes; a quote
// or backslash in the text must not end the literal or eat the quote.
TEST(SingleQuoted, KeepsTheTextInsideOneLiteral) {
  const auto cases = std::to_array<std::pair<std::string_view, std::string_view>>({
      {"__internal_unstable_listeners_object_id__", "'__internal_unstable_listeners_object_id__'"},
      {"it's", "'it\\'s'"},
      {"say \"hi\"", "'say \"hi\"'"},
      {"back\\", "'back\\\\'"},
      {"back\\\"", R"('back\\"')"},
      {"line\nbreak\x01", "'line\\nbreak\\u0001'"},
      {"", "''"},
  });
  for (const auto& [text, expected] : cases) EXPECT_EQ(single_quoted(text), expected) << text;
}

}  // namespace
}  // namespace ostrel::js
