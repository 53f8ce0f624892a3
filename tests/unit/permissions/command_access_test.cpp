/*
 * Checks which grant entries of a permission table admit a command for a given window label, web
 * view label and page origin. The first two tests use the built table, shared through
 * real_table(); the others fill small tables by hand with local_entry and remote_entry, so that
 * labels, patterns and denials can be varied one at a time. Yes-or-no expectations go through
 * granted(), which runs both the full check and the short one and fails the test if they disagree.
 * Where it matters which entries were selected, their scope numbers serve as tags that show what
 * came back and in what order.
 */
#include <gtest/gtest.h>

#include "acl_expectations.hpp"
#include "permissions/permissions.hpp"

namespace ostrel::permissions {
namespace {

// The table is built on the first call and kept for the whole run. Callers get a const reference,
// so one test cannot alter what the next one sees.
const PermissionTable& real_table() {
  static const PermissionTable k_t = build_permission_table().value();
  return k_t;
}

const OriginClass k_remote = OriginClass::remote("https://other.test/");

// Whether the full check lets the request through; the bridge asks the
// shorter command_allowed, which must give the same answer for every case.
bool granted(const PermissionTable& t, std::string_view command, std::string_view window, std::string_view webview,
             const OriginClass& origin) {
  // Refusal is an empty result, so has_value() alone gives the answer and the entries are dropped
  // here.
  const bool full = check_command_access(t, command, window, webview, origin).has_value();
  // This has to be an EXPECT: the ASSERT macros return without a value and do not compile in a
  // function that returns bool.
  EXPECT_EQ(command_allowed(t, command, window, webview, origin), full)
      << command << " for window " << window << ", web view " << webview << ", origin " << origin.url;
  return full;
}

TEST(CheckCommandAccess, EveryGrantedKeyIsAllowedForLocalPagesOfMainOnly) {
  for (const auto& key : testing::keys_of(testing::granted_commands())) {
    const auto grants = check_command_access(real_table(), key, "main", "main", OriginClass::local());
    // Stops before the dereference on the next line, which needs a result to be present.
    ASSERT_TRUE(grants.has_value()) << key;
    EXPECT_EQ(grants->size(), 1u) << key;
    // No entry names web views, so the web view's own label does not matter.
    EXPECT_TRUE(granted(real_table(), key, "main", "inner", OriginClass::local())) << key;
    EXPECT_FALSE(granted(real_table(), key, "other", "main", OriginClass::local())) << key;
    // Labels are compared with case, so "Main" is a different window from "main".
    EXPECT_FALSE(granted(real_table(), key, "Main", "main", OriginClass::local())) << key;
    EXPECT_FALSE(granted(real_table(), key, "main", "main", k_remote)) << key;
  }
}

TEST(CheckCommandAccess, DefinedButUngrantedAndMalformedKeysFindNothing) {
  std::vector<std::string> keys = testing::keys_of(testing::refused_commands());
  // Near misses of the granted "plugin:window|title": a missing or extra piece, other case, a
  // trailing space, the "core:" prefix that table keys do not carry, or no "plugin:" at all. The
  // channel fetch has no table entry either; route_command lets it through without a grant.
  keys.insert(keys.end(), {"plugin:window", "plugin:window|title|extra", "plugin:window|", "plugin:", "plugin:|title",
                           "plugin:window|Title", "plugin:window|title ", "plugin:core:window|title", "window|title",
                           "greet", "", "plugin:__SHELL_CHANNEL__|fetch"});
  for (const auto& key : keys) EXPECT_FALSE(granted(real_table(), key, "main", "main", OriginClass::local())) << key;
}

// The scope is used only as a number to recognise the entry by; entries that need no tag leave it
// unset.
GrantEntry local_entry(std::vector<std::string> windows, std::vector<std::string> webviews = {},
                       std::optional<std::uint64_t> scope = std::nullopt) {
  return {LocalContext{}, std::move(windows), std::move(webviews), scope};
}

// The pattern has to parse, since value() is taken without a check.
GrantEntry remote_entry(std::string_view pattern, std::vector<std::string> windows) {
  return {RemoteContext{UrlPattern::parse(pattern).value()}, std::move(windows), {}, std::nullopt};
}

// An absent result and an empty list both come out as an empty vector, so a test that must tell
// them apart has to look at the result itself.
std::vector<std::optional<std::uint64_t>> scopes_of(const std::optional<std::vector<GrantEntry>>& grants) {
  std::vector<std::optional<std::uint64_t>> out;
  if (grants)
    for (const auto& g : *grants) out.push_back(g.scope);
  return out;
}

TEST(CheckCommandAccess, SelectsTheMatchingEntriesInTableOrder) {
  PermissionTable t;
  // Window "main" fits entry 1 and the catch-all 5, "settings-2" fits 2 and 5, and "panel-1" in
  // window "other" fits 3 and 5. The remote entry also has the window pattern "*", yet it stays
  // out of all three because the page is local.
  t.allowed["plugin:demo|run"] = {
      local_entry({"main"}, {}, 1),
      local_entry({"settings-*"}, {}, 2),
      local_entry({"nowhere"}, {"panel-?"}, 3),  // a web view pattern alone is enough
      remote_entry("https://*.partner.test/*", {"*"}),
      local_entry({"*"}, {}, 5),
  };
  const auto local = OriginClass::local();
  EXPECT_EQ(scopes_of(check_command_access(t, "plugin:demo|run", "main", "main", local)),
            (std::vector<std::optional<std::uint64_t>>{1, 5}));
  EXPECT_EQ(scopes_of(check_command_access(t, "plugin:demo|run", "settings-2", "x", local)),
            (std::vector<std::optional<std::uint64_t>>{2, 5}));
  EXPECT_EQ(scopes_of(check_command_access(t, "plugin:demo|run", "other", "panel-1", local)),
            (std::vector<std::optional<std::uint64_t>>{3, 5}));

  const auto partner =
      check_command_access(t, "plugin:demo|run", "main", "main", OriginClass::remote("https://app.partner.test/page"));
  ASSERT_TRUE(partner.has_value());
  // The local entries for "main" and "*" match the window but not the origin, which leaves just
  // the remote one.
  ASSERT_EQ(partner->size(), 1u);
  EXPECT_TRUE(std::holds_alternative<RemoteContext>(partner->front().context));
  // The host must end in ".partner.test"; here that text is followed by another label.
  EXPECT_FALSE(granted(t, "plugin:demo|run", "main", "main", OriginClass::remote("https://partner.test.evil/")));
}

TEST(CheckCommandAccess, AnEntryAdmitsThePageWhereverItStands) {
  PermissionTable t;
  // The remote entry stands between two local ones, so a search that stopped at the first entry,
  // or at the first with the wrong origin, would miss a later match.
  t.allowed["plugin:demo|run"] = {local_entry({"main"}), remote_entry("https://partner.test/*", {"*"}),
                                  local_entry({"nowhere"}, {"panel-?"})};
  const auto local = OriginClass::local();
  EXPECT_TRUE(granted(t, "plugin:demo|run", "main", "x", local));
  EXPECT_TRUE(granted(t, "plugin:demo|run", "other", "panel-1", local));
  EXPECT_TRUE(granted(t, "plugin:demo|run", "other", "x", OriginClass::remote("https://partner.test/a")));
  EXPECT_FALSE(granted(t, "plugin:demo|run", "other", "x", local));
  // "?" stands for exactly one character, so "panel-?" takes "panel-1" but not "panel-12".
  EXPECT_FALSE(granted(t, "plugin:demo|run", "other", "panel-12", local));
  EXPECT_FALSE(granted(t, "plugin:demo|walk", "main", "main", local));
}

TEST(CheckCommandAccess, ADenialForTheOriginWinsWhateverTheLabels) {
  PermissionTable t;
  t.allowed["plugin:demo|run"] = {local_entry({"*"}), remote_entry("https://partner.test/*", {"*"})};
  // The denial names a window that is not asking. It still refuses "main", because for denials
  // only the origin is compared.
  t.denied["plugin:demo|run"] = {remote_entry("https://partner.test/*", {"unrelated-window"})};
  EXPECT_TRUE(granted(t, "plugin:demo|run", "main", "main", OriginClass::local()));
  EXPECT_FALSE(granted(t, "plugin:demo|run", "main", "main", OriginClass::remote("https://partner.test/x")));

  // The assignment replaces the remote denial instead of adding to it, which is why the remote
  // page is admitted again below.
  t.denied["plugin:demo|run"] = {local_entry({"unrelated-window"})};
  EXPECT_FALSE(granted(t, "plugin:demo|run", "main", "main", OriginClass::local()));
  EXPECT_TRUE(granted(t, "plugin:demo|run", "main", "main", OriginClass::remote("https://partner.test/x")));
}

}  // namespace
}  // namespace ostrel::permissions
