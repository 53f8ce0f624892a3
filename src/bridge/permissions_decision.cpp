/*
 * Decides what happens to a command key: it is split into group and name, held against the
 * caller's grant, then looked up in the group directory. A refusal by permission comes before the
 * lookups, so a caller without the grant never learns whether the group or command exists.
 */
#include "bridge/permissions_decision.hpp"

#include <fmt/format.h>

namespace ostrel::bridge {

namespace acl_messages {
std::string not_allowed(std::string_view command) { return fmt::format("Command {} not allowed by ACL", command); }
std::string plugin_not_found(std::string_view group) { return fmt::format("plugin {} not found", group); }
std::string command_not_found(std::string_view command) { return fmt::format("Command {} not found", command); }
}  // namespace acl_messages

// The parts are views into `command`, which must outlive them. "plugin:window|title" gives group
// "window" and name "title"; a second '|' ends the name, and without a '|' the name stays empty.
CommandName split_command(std::string_view command) {
  if (!command.starts_with(kPluginPrefix)) return {false, {}, command};
  std::string_view rest = command.substr(kPluginPrefix.size());
  const std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return {true, rest, {}};
  const std::string_view group = rest.substr(0, bar);
  rest.remove_prefix(bar + 1);
  return {true, group, rest.substr(0, rest.find('|'))};
}

Result<CommandRoute> route_command(std::string_view command, bool granted, bool app_commands_governed,
                                   const GroupDirectory& groups) {
  const CommandName name = split_command(command);
  const bool checked = (name.plugin || app_commands_governed) && command != kChannelFetchCommand;
  if (checked && !granted) return fail(acl_messages::not_allowed(command));
  // A key without the plugin prefix has no route here, so it fails even when granted.
  if (!name.plugin) return fail(acl_messages::command_not_found(command));
  if (!groups.is_registered || !groups.is_registered(name.group)) return fail(acl_messages::plugin_not_found(name.group));
  if (!groups.knows_command || !groups.knows_command(name.group, name.name))
    return fail(acl_messages::command_not_found(name.name));
  return CommandRoute{std::string(name.group), std::string(name.name)};
}

}  // namespace ostrel::bridge
