/*
 * Checks the built permission table from several sides: the granted keys, the shape of each entry,
 * the definitions of the groups, and the reference page in the docs. The tests share one table
 * through table(), and find_permission looks up single definitions in it. The last test ties the
 * two halves together by resolving the default sets through the definitions and comparing the
 * outcome with the allowed keys. A change to the grants therefore has to be made in the
 * expectations, the definitions and docs/bridge.md alike.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "acl_expectations.hpp"
#include "permissions/permissions.hpp"
#include "permissions/permissions_decision.hpp"

namespace ostrel::permissions {
namespace {

// Built once and kept until the program ends, so the pointers that find_permission returns into it
// stay valid.
const PermissionTable& table() {
  static const PermissionTable k_t = build_permission_table().value();
  return k_t;
}

TEST(PermissionTable, AllowsExactlyTheEightyEightGrantedKeys) {
  std::set<std::string> expected;
  for (auto& key : testing::keys_of(testing::granted_commands())) expected.insert(key);
  // A set drops duplicates, so this also proves that the expected list names 88 different keys.
  ASSERT_EQ(expected.size(), 88u);
  std::set<std::string> actual;
  for (const auto& [key, entries] : table().allowed) actual.insert(key);
  EXPECT_EQ(actual, expected);

  // The granted entries are the whole policy: nothing is denied, no scopes are attached, and
  // application commands are not subject to the check.
  EXPECT_TRUE(table().denied.empty());
  EXPECT_TRUE(table().command_scopes.empty());
  EXPECT_TRUE(table().group_scopes.empty());
  EXPECT_FALSE(table().app_commands_governed);
}

// docs/bridge.md is the page developers' list of what they may call: every
// granted key is there, in its group's section or among the grants with
// nothing behind them.
TEST(PermissionTable, ReferenceDocumentsEveryGrantedCommand) {
  // The page is read from the source tree through a path macro set by the build. A file that
  // cannot be opened yields an empty text, which the assertion below catches.
  std::ifstream in(std::string(OSTREL_SOURCE_DIR) + "/docs/bridge.md");
  std::ostringstream text;
  text << in.rdbuf();
  const std::string docs = text.str();
  ASSERT_FALSE(docs.empty());
  // From the heading line that holds `marker` to the next heading.
  const auto section = [&](const std::string& marker) {
    // A heading is recognised by the newline before its "#", so one on the very first line of the
    // file would not be found. Headings of every level count, which means that a subheading ends
    // the section too.
    for (std::size_t at = docs.find("\n#"); at != std::string::npos; at = docs.find("\n#", at + 1)) {
      const std::size_t line_end = docs.find('\n', at + 1);
      if (docs.substr(at, line_end - at).find(marker) == std::string::npos) continue;
      // The search starts at the newline that ends the heading line, so a heading directly below
      // is noticed. For the last section find() returns npos, and substr cuts the resulting huge
      // length down to the end of the text.
      return docs.substr(at, docs.find("\n#", line_end) - at);
    }
    return std::string();
  };
  const std::string nothing_behind = section("Granted, but with nothing behind it");
  ASSERT_FALSE(nothing_behind.empty());
  for (const auto& [key, entries] : table().allowed) {
    const CommandName name = split_command(key);
    // For "plugin:window|title" the marker is "`plugin:window|". A group without such a heading
    // gives an empty section, in which nothing is found.
    const std::string group_section = section("`plugin:" + std::string(name.group) + "|");
    const std::string quoted = "`" + std::string(name.name) + "`";
    // Matches the tail of a key written out in full, such as "|title`" in "`plugin:window|title`",
    // where the quoted name alone would not occur.
    const std::string in_key = "|" + std::string(name.name) + "`";
    const bool documented = group_section.find(quoted) != std::string::npos ||
                            nothing_behind.find(quoted) != std::string::npos ||
                            nothing_behind.find(in_key) != std::string::npos;
    EXPECT_TRUE(documented) << key << " is not in docs/bridge.md";
  }
}

TEST(PermissionTable, EveryGrantIsOneLocalEntryForTheMainWindow) {
  for (const auto& [key, entries] : table().allowed) {
    // An assertion, because front() on an empty list would be undefined.
    ASSERT_EQ(entries.size(), 1u) << key;
    const GrantEntry& e = entries.front();
    EXPECT_TRUE(std::holds_alternative<LocalContext>(e.context)) << key;
    EXPECT_EQ(e.window_patterns, std::vector<std::string>{"main"}) << key;
    EXPECT_TRUE(e.webview_patterns.empty()) << key;
    EXPECT_EQ(e.scope, std::nullopt) << key;
  }
}

TEST(PermissionTable, DefinesElevenGroupsWithTheirCommandsAndDefaultSets) {
  struct GroupCounts {
    std::string name;
    std::size_t commands;
    std::size_t default_set;
  };
  // The columns are the group, its number of commands and the size of its default set. "core" has
  // no commands of its own; its nine defaults refer to the default sets of other groups.
  const auto expected = std::to_array<GroupCounts>({
      {"core", 0, 9},
      {"core:app", 14, 7},
      {"core:event", 4, 4},
      {"core:image", 5, 5},
      {"core:menu", 22, 22},
      {"core:path", 8, 8},
      {"core:resources", 1, 1},
      {"core:tray", 11, 11},
      {"core:webview", 18, 4},
      {"core:window", 76, 26},
      {"updater", 4, 4},
  });
  ASSERT_EQ(table().definitions.size(), std::size(expected));
  std::size_t commands = 0;
  std::size_t permissions = 0;
  for (const auto& g : expected) {
    const auto it = table().definitions.find(g.name);
    ASSERT_NE(it, table().definitions.end()) << g.name;
    // Each command brings an allow and a deny permission, so the 76 of core:window make 152, and
    // the 163 in total make 326.
    EXPECT_EQ(it->second.permissions.size(), 2 * g.commands) << g.name;
    EXPECT_EQ(it->second.default_set.size(), g.default_set) << g.name;
    commands += g.commands;
    permissions += it->second.permissions.size();
  }
  EXPECT_EQ(commands, 163u);
  EXPECT_EQ(permissions, 326u);
  // Vectors are compared here, so the order of the default set counts as well.
  EXPECT_EQ(table().definitions.at("core").default_set,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_EQ(table().definitions.at("updater").default_set,
            (std::vector<std::string>{"allow-check", "allow-download", "allow-install", "allow-download-and-install"}));
}

// Returns nullptr for an unknown identifier, while an unknown group makes at() throw.
const Permission* find_permission(std::string_view group, std::string_view identifier) {
  const auto& perms = table().definitions.at(std::string(group)).permissions;
  const auto it = std::ranges::find(perms, identifier, &Permission::identifier);
  return it == perms.end() ? nullptr : &*it;
}

TEST(PermissionTable, EachCommandHasAnAllowAndADenyPermissionWithHyphens) {
  struct Case {
    std::string_view group, identifier;
    std::vector<std::string> allowed, denied;
  };
  const auto cases = std::to_array<Case>({
      {"core:window", "allow-inner-size", {"inner_size"}, {}},
      {"core:window", "deny-set-title", {}, {"set_title"}},
      {"core:app", "allow-framework-version", {"framework_version"}, {}},
      {"core:menu", "deny-set-as-windows-menu-for-nsapp", {}, {"set_as_windows_menu_for_nsapp"}},
      {"updater", "allow-download-and-install", {"download_and_install"}, {}},
  });
  for (const auto& c : cases) {
    const Permission* p = find_permission(c.group, c.identifier);
    ASSERT_NE(p, nullptr) << c.group << " " << c.identifier;
    EXPECT_EQ(p->allowed_commands, c.allowed) << c.identifier;
    EXPECT_EQ(p->denied_commands, c.denied) << c.identifier;
  }
  // Identifiers are spelled with hyphens throughout; the underscores of a command name survive
  // only in the command lists.
  EXPECT_EQ(find_permission("core:window", "allow-inner_size"), nullptr);
  for (const auto& [group, defs] : table().definitions)
    for (const auto& p : defs.permissions) {
      EXPECT_TRUE(p.identifier.starts_with("allow-") || p.identifier.starts_with("deny-")) << p.identifier;
      EXPECT_EQ(p.identifier.find('_'), std::string::npos) << p.identifier;
      // A sum of one means that a permission either allows one command or denies one, never both
      // and never none.
      EXPECT_EQ(p.allowed_commands.size() + p.denied_commands.size(), 1u) << p.identifier;
    }
}

// The allowed map must be what the capability's nine default sets resolve to
// through the carried definitions.
TEST(PermissionTable, AllowedKeysAreTheResolvedDefaultSetsOfTheCoreGroups) {
  std::set<std::string> resolved;
  for (const auto& set : table().definitions.at("core").default_set) {
    // "core:path:default" is cut at the last colon to "core:path" and then to "path", so its
    // allowed command "join" gives the key "plugin:path|join".
    const std::string group = set.substr(0, set.rfind(':'));  // "core:window"
    const std::string short_group = group.substr(std::string_view("core:").size());
    for (const auto& identifier : table().definitions.at(group).default_set) {
      const Permission* p = find_permission(group, identifier);
      ASSERT_NE(p, nullptr) << group << " " << identifier;
      // Only allowed commands are collected; a deny permission in a default set would add no key.
      for (const auto& command : p->allowed_commands) {
        std::string key = "plugin:";
        key.append(short_group).append("|").append(command);
        resolved.insert(std::move(key));
      }
    }
  }
  std::set<std::string> actual;
  for (const auto& [key, entries] : table().allowed) actual.insert(key);
  // The nine sets hold 7, 4, 5, 22, 8, 1, 11, 4 and 26 permissions, 88 together. The updater group
  // is defined but not named by the core set, so its commands stay out.
  EXPECT_EQ(resolved, actual);
}

}  // namespace
}  // namespace ostrel::permissions
