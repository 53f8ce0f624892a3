/*
 * Checks how a command string is taken apart and how the result of the access check turns into a
 * route or an error message. decide() follows the bridge's order: command_allowed looks in the
 * built table, then route_command weighs that answer and asks a directory whether the group and
 * the command exist. The directory here is backed by a small fixed store that deliberately differs
 * from the grants, so that each kind of refusal can be provoked. Since the messages reach the
 * page, they are compared word for word.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "permissions/permissions.hpp"
#include "permissions/permissions_decision.hpp"

namespace ostrel::permissions {
namespace {

TEST(SplitCommand, TakesGroupAndNameFromTheFirstTwoPieces) {
  struct Case {
    std::string_view command;
    bool plugin;
    std::string_view group, name;
  };
  // Pieces after the second are dropped, so "plugin:window|title|extra" splits just like
  // "plugin:window|title" and the group and name cannot tell them apart. Without the exact
  // lower-case prefix "plugin:" the whole text becomes the name and the group stays empty.
  const auto cases = std::to_array<Case>({
      {"plugin:window|title", true, "window", "title"},
      {"plugin:window", true, "window", ""},
      {"plugin:window|title|extra", true, "window", "title"},
      {"plugin:window|", true, "window", ""},
      {"plugin:", true, "", ""},
      {"plugin:|title", true, "", "title"},
      {"plugin:__SHELL_CHANNEL__|fetch", true, "__SHELL_CHANNEL__", "fetch"},
      {"greet", false, "", "greet"},
      {"Plugin:window|title", false, "", "Plugin:window|title"},
      {"", false, "", ""},
  });
  for (const auto& c : cases) {
    const CommandName n = split_command(c.command);
    EXPECT_EQ(n.plugin, c.plugin) << c.command;
    EXPECT_EQ(n.group, c.group) << c.command;
    EXPECT_EQ(n.name, c.name) << c.command;
  }
}

// The shell's registered groups; each knows only the commands listed.
const std::map<std::string, std::set<std::string>, std::less<>> k_store{
    {"path", {"join"}},
    {"event", {"listen"}},
    {"window", {"title", "set_title", "start_dragging"}},
    {"webview", {}},
    {"app", {"version"}},
    {"resources", {"close"}},
    {"image", {}},
    {"menu", {"new"}},  // does not know popup, although it is granted
    {"__SHELL_CHANNEL__", {"fetch"}},
};

// The second callback dereferences the result of find() unchecked, so it may be asked only about a
// group that the first one has confirmed.
const GroupDirectory k_directory{
    [](std::string_view group) { return k_store.contains(group); },
    [](std::string_view group, std::string_view command) {
      // The inner sets use the default comparator and need a real std::string, while the outer
      // map's std::less<> accepts a string_view.
      return k_store.find(group)->second.contains(std::string(command));
    },
};

// Check and decision as the bridge runs them for a local page of `main`
// unless told otherwise.
Result<CommandRoute> decide(std::string_view command, std::string_view window = "main",
                            const OriginClass& origin = OriginClass::local(), bool governed = false) {
  static const PermissionTable k_table = build_permission_table().value();
  // The web view label is fixed to "main"; the built table's entries name no web views, so it has
  // no influence on the answer.
  const bool granted = command_allowed(k_table, command, window, "main", origin);
  return route_command(command, granted, governed, k_directory);
}

TEST(RouteCommand, RefusesRoutesAndNamesThePiecesAsThePageExpects) {
  struct Case {
    std::string_view command;
    std::string_view message;  // empty: routed
  };
  // The refusals come in three stages: no grant, a group the directory lacks (tray), and a command
  // its group lacks (popup). "start_dragging" is in the store but not granted, so the message
  // speaks of the ACL and not of a missing command.
  const auto cases = std::to_array<Case>({
      {"plugin:window|title", ""},
      {"plugin:window|set_title", "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:window|start_dragging", "Command plugin:window|start_dragging not allowed by ACL"},
      {"plugin:updater|check", "Command plugin:updater|check not allowed by ACL"},
      {"plugin:window", "Command plugin:window not allowed by ACL"},
      {"plugin:window|title|extra", "Command plugin:window|title|extra not allowed by ACL"},
      {"plugin:window|no_such_command", "Command plugin:window|no_such_command not allowed by ACL"},
      {"plugin:", "Command plugin: not allowed by ACL"},
      {"plugin:__SHELL_CHANNEL__|fetch", ""},
      {"greet", "Command greet not found"},
      {"plugin:tray|new", "plugin tray not found"},
      {"plugin:menu|popup", "Command popup not found"},
  });
  for (const auto& c : cases) {
    const auto route = decide(c.command);
    if (c.message.empty()) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a successful route.
      EXPECT_TRUE(route.has_value()) << c.command << ": " << route.error().message;
    } else {
      ASSERT_FALSE(route.has_value()) << c.command;
      EXPECT_EQ(route.error().message, c.message) << c.command;
    }
  }
  const auto title = decide("plugin:window|title");
  ASSERT_TRUE(title.has_value());
  EXPECT_EQ(title->group, "window");
  EXPECT_EQ(title->command, "title");
  const auto fetch = decide("plugin:__SHELL_CHANNEL__|fetch");
  ASSERT_TRUE(fetch.has_value());
  EXPECT_EQ(fetch->group, "__SHELL_CHANNEL__");
  EXPECT_EQ(fetch->command, "fetch");
}

TEST(RouteCommand, RemotePagesAndOtherWindowsAreRefusedBeforeAnyGroupIsAsked) {
  const auto remote = OriginClass::remote("http://app.ostrel.example/");
  // For a local page of "main" these three end differently: routed, "plugin tray not found" and
  // "Command popup not found". Getting the same ACL message for all of them here shows that the
  // refusal comes before the directory is consulted.
  for (std::string_view command : {"plugin:window|title", "plugin:tray|new", "plugin:menu|popup"}) {
    for (const auto& route : {decide(command, "main", remote), decide(command, "settings")}) {
      ASSERT_FALSE(route.has_value()) << command;
      EXPECT_EQ(route.error().message, acl_messages::not_allowed(command));
    }
  }
  // Neither check applies to the channel fetch nor to application commands.
  EXPECT_TRUE(decide("plugin:__SHELL_CHANNEL__|fetch", "settings", remote).has_value());
  EXPECT_EQ(decide("greet", "settings", remote).error().message, "Command greet not found");
}

TEST(RouteCommand, GovernedApplicationCommandsAreCheckedToo) {
  // With the governed flag set, "greet" needs a grant like a plugin command, and the table has
  // none for it.
  EXPECT_EQ(decide("greet", "main", OriginClass::local(), true).error().message, "Command greet not allowed by ACL");
  // Once granted, the same command gets past the check and fails only because nothing by that name
  // is found.
  EXPECT_EQ(route_command("greet", true, true, k_directory).error().message, "Command greet not found");
}

TEST(RouteCommand, AnEmptyDirectoryFindsNoGroup) {
  // A directory without callbacks counts as knowing no group, so even a granted command ends in
  // "not found".
  EXPECT_EQ(route_command("plugin:window|title", true, false, GroupDirectory{}).error().message,
            "plugin window not found");
  // The grant is passed as false, yet the message is about the group: the channel fetch skips the
  // access check but not the lookup.
  EXPECT_EQ(route_command("plugin:__SHELL_CHANNEL__|fetch", false, false, GroupDirectory{}).error().message,
            "plugin __SHELL_CHANNEL__ not found");
}

}  // namespace
}  // namespace ostrel::permissions
