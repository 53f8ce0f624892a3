// The command groups the shell registers against the permission table: a
// command added to a group or to the table, or renamed in one of them, shows
// here instead of drifting silently.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bridge/plugins.hpp"
#include "commands/shared/builtin.hpp"
#include "permissions/permissions.hpp"
#include "shell/updater_plugin.hpp"

namespace ostrel::shell {
namespace {

using Keys = std::set<std::string>;

std::string key_of(std::string_view group, std::string_view command) {
  return "plugin:" + std::string(group) + "|" + std::string(command);
}

// Every group the shell registers, in any order: the built-in groups, the
// channel group and the updater.
std::vector<std::shared_ptr<app::Plugin>> registered_groups() {
  auto groups = commands::builtin_command_groups();
  groups.push_back(bridge::make_channel_plugin());
  groups.push_back(make_updater_plugin());
  return groups;
}

Keys implemented_commands() {
  Keys keys;
  for (const auto& group : registered_groups())
    for (auto name : group->command_names()) keys.insert(key_of(group->name(), name));
  return keys;
}

Keys granted_commands() {
  const auto table = permissions::build_permission_table();
  Keys keys;
  for (const auto& [key, entries] : table.value().allowed) keys.insert(key);
  return keys;
}

Keys minus(const Keys& a, const Keys& b) {
  Keys out;
  std::ranges::set_difference(a, b, std::inserter(out, out.end()));
  return out;
}

// Implemented but granted to no page, with the reason. (The app, webview and
// window commands the table defines but grants no page have no handler: the
// permission tests hold that list.)
Keys deliberately_ungranted() {
  // The bridge never checks the channel fetch: it serves queued data only to
  // the page it was queued for.
  return {key_of("__SHELL_CHANNEL__", "fetch")};
}

// Granted but with nothing behind them: the page gets "plugin {} not found"
// for a group that is not registered, "Command {} not found" for a command
// its registered group does not have.
struct NotFound {
  const char* group;
  std::vector<const char*> commands;
  bool group_registered;
  const char* why;
};
const std::vector<NotFound>& answered_not_found() {
  static const std::vector<NotFound> k_not_found{
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
       false,
       "no tray group is registered"},
      {"app", {"register_listener", "remove_listener"}, true, "granted, not provided by the app group"},
      {"webview", {"internal_toggle_devtools"}, true, "granted, not provided by the webview group"},
  };
  return k_not_found;
}

Keys not_found_keys() {
  Keys keys;
  for (const auto& group : answered_not_found())
    for (const char* command : group.commands) keys.insert(key_of(group.group, command));
  return keys;
}

TEST(CommandLists, EveryImplementedCommandIsGrantedOrDeliberatelyNot) {
  const Keys ungranted = minus(implemented_commands(), granted_commands());
  EXPECT_EQ(ungranted, deliberately_ungranted());
}

TEST(CommandLists, EveryGrantedCommandIsImplementedOrAnsweredNotFound) {
  const Keys granted = granted_commands();
  for (const auto& key : granted) EXPECT_TRUE(key.starts_with("plugin:")) << key;
  EXPECT_EQ(minus(granted, implemented_commands()), not_found_keys());
}

// Which of the two answers a not-found command gets follows from whether its
// group is registered; the reason given per group must match that.
TEST(CommandLists, TheNotFoundAnswerFollowsFromTheRegisteredGroups) {
  std::set<std::string> registered;
  for (const auto& group : registered_groups()) registered.insert(group->name());
  for (const auto& group : answered_not_found()) {
    SCOPED_TRACE(group.why);
    EXPECT_EQ(registered.contains(group.group), group.group_registered) << group.group;
  }
}

}  // namespace
}  // namespace ostrel::shell
