/*
 * Checks the generated page scripts as text, without running them. Values go into
 * bridge_init_scripts, which returns four scripts that the tests address by position: the shell
 * marker, the message sender, the metadata and the combined script. The three group scripts take
 * no values and are added by every_script where a rule has to hold for all seven. Searches for
 * exact snippets then show that slots are filled, values are quoted and parts come in order.
 */
#include "js/bridge_scripts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "js/template.hpp"

namespace ostrel::js {
namespace {

// A Z85 key with characters that are special elsewhere (< > / & and brackets).
constexpr std::string_view k_key = "a1B2<c3>D4/e5&F6[g7]";

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
std::size_t count(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

BridgeScriptValues values_with_key() {
  BridgeScriptValues values;
  values.invoke_key = std::string(k_key);
  return values;
}

std::vector<GeneratedScript> every_script(const BridgeScriptValues& values) {
  std::vector<GeneratedScript> all = bridge_init_scripts(values);
  all.push_back(path_group_script());
  all.push_back(event_group_script());
  all.push_back(window_group_script());
  return all;
}

TEST(BridgeScripts, KeyAppearsOnceAsAJsonStringInTheSenderOnly) {
  const std::vector<GeneratedScript> scripts = bridge_init_scripts(values_with_key());
  // The tests index this list, so a change in its length or order has to be carried over to the
  // positions used here.
  ASSERT_EQ(scripts.size(), 4U);
  const std::string quoted = json_literal(k_key);
  std::size_t total = 0;
  for (const GeneratedScript& script : every_script(values_with_key())) {
    total += count(script.source, k_key);
  }
  // This counts the raw key, so the total is 1 only if the JSON literal leaves its < > / &
  // characters unescaped and no other script contains it.
  EXPECT_EQ(total, 1U);
  EXPECT_EQ(count(scripts[1].source, "const invokeKey = " + quoted + "\n"), 1U);
}

TEST(BridgeScripts, EverySlotIsFilled) {
  BridgeScriptValues on = values_with_key();
  on.freeze_prototype = true;
  // Both states of the freeze switch are tried, since the slot it controls has to be filled either
  // way.
  for (const BridgeScriptValues& values : {values_with_key(), on}) {
    for (const GeneratedScript& script : every_script(values)) {
      EXPECT_EQ(script.source.find(k_slot_prefix), std::string::npos) << script.source.substr(0, 200);
      EXPECT_FALSE(script.all_frames);
    }
  }
}

TEST(BridgeScripts, InjectionOrderAndCombinedOrder) {
  const std::vector<GeneratedScript> scripts = bridge_init_scripts(values_with_key());
  EXPECT_NE(scripts[0].source.find("'isShell'"), std::string::npos);
  EXPECT_NE(scripts[1].source.find("'postMessage'"), std::string::npos);
  EXPECT_NE(scripts[2].source.find("'metadata'"), std::string::npos);
  const std::string& combined = scripts[3].source;
  const std::vector<std::string_view> in_order = {"'__SHELL_PATTERN__'", "'ipc'", "'convertFileSrc'",
                                                  "'__internal_unstable_listeners_function_id__'"};
  std::size_t last = 0;
  for (std::string_view marker : in_order) {
    const std::size_t at = combined.find(marker);
    ASSERT_NE(at, std::string::npos) << marker;
    // Each marker must lie beyond the one before it; the first is compared with 0.
    EXPECT_GT(at, last) << marker;
    last = at;
  }
}

TEST(BridgeScripts, PrototypeFreezeOnlyWhenSwitchedOn) {
  constexpr std::string_view k_freeze = "Object.freeze(Object.prototype)";
  BridgeScriptValues values = values_with_key();
  for (const GeneratedScript& script : every_script(values)) {
    EXPECT_EQ(script.source.find(k_freeze), std::string::npos);
  }
  values.freeze_prototype = true;
  // Copied, because the vector is a temporary and a reference into it would dangle after this
  // line.
  const std::string combined = bridge_init_scripts(values)[3].source;
  EXPECT_EQ(count(combined, k_freeze), 1U);
  // It runs before the pattern is defined.
  EXPECT_LT(combined.find(k_freeze), combined.find("'__SHELL_PATTERN__'"));
}

TEST(BridgeScripts, ValuesAreWrittenAsJsonLiterals) {
  BridgeScriptValues values = values_with_key();
  values.window_label = "win\"dow";
  values.webview_label = "view\\</script>";
  values.scheme_word = "https";
  // The keys are given as pattern, extra but expected below as extra, pattern, so the written
  // object has them sorted.
  values.pattern = {{"pattern", "brownfield"}, {"extra", {1, 2}}};
  const std::vector<GeneratedScript> scripts = bridge_init_scripts(values);
  EXPECT_NE(scripts[2].source.find("currentWindow: { label: \"win\\\"dow\" }"), std::string::npos);
  // The label holds one backslash, which JSON doubles, while the slash in </script> stays as it
  // is.
  EXPECT_NE(scripts[2].source.find("currentWebview: { label: \"view\\\\</script>\" }"), std::string::npos);
  EXPECT_NE(scripts[3].source.find("deepFreeze({\"extra\":[1,2],\"pattern\":\"brownfield\"})"), std::string::npos);
  EXPECT_NE(scripts[3].source.find("const schemeWord = \"https\""), std::string::npos);
  EXPECT_NE(scripts[3].source.find("const osName = \"linux\""), std::string::npos);
  EXPECT_NE(scripts[1].source.find("const osName = \"linux\""), std::string::npos);
  EXPECT_NE(scripts[1].source.find("const fetchChannelCommand = \"plugin:__SHELL_CHANNEL__|fetch\""),
            std::string::npos);
}

TEST(GroupScripts, PathGroupPublishesLinuxSeparators) {
  EXPECT_NE(path_group_script().source.find("{ sep: \"/\", delimiter: \":\" }"), std::string::npos);
}

}  // namespace
}  // namespace ostrel::js
