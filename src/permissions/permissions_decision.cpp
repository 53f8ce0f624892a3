/*
 * Decides what becomes of a command request: it splits the text, applies the table's answer, then
 * asks the directory whether the group and command exist. The permission test comes before those
 * lookups, so a page without a grant gets the same refusal whether or not the group exists.
 */
#include "permissions/permissions_decision.hpp"

#include <fmt/format.h>

#include "core/page_contract.hpp"
#include "permissions/messages.hpp"

namespace ostrel::permissions {

namespace acl_messages {
std::string not_allowed(std::string_view command) {
  // fmt::runtime moves the format check to run time: a text whose placeholders do not fit its
  // argument throws instead of failing the build.
  return fmt::format(fmt::runtime(messages::k_not_allowed), command);
}
std::string plugin_not_found(std::string_view group) {
  return fmt::format(fmt::runtime(messages::k_plugin_not_found), group);
}
std::string command_not_found(std::string_view command) {
  return fmt::format(fmt::runtime(messages::k_command_not_found), command);
}
}  // namespace acl_messages

CommandName split_command(std::string_view command) {
  if (!command.starts_with(page_contract::k_command_prefix)) return {false, {}, command};
  std::string_view rest = command.substr(page_contract::k_command_prefix.size());
  const std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return {true, rest, {}};
  const std::string_view group = rest.substr(0, bar);
  rest.remove_prefix(bar + 1);
  // "plugin:a|b|c" yields group "a" and name "b". Without a second bar, find returns npos and
  // substr keeps the whole rest.
  return {true, group, rest.substr(0, rest.find('|'))};
}

Result<CommandRoute> route_command(std::string_view command, bool granted, bool app_commands_governed,
                                   const GroupDirectory& groups) {
  const CommandName name = split_command(command);
  // The channel fetch command skips only the grant test; its group and name must still be known
  // below.
  const bool checked = (name.plugin || app_commands_governed) && command != page_contract::k_channel_fetch_command;
  if (checked && !granted) return fail(acl_messages::not_allowed(command));
  if (!name.plugin) return fail(acl_messages::command_not_found(command));
  // An unset callback counts as "no", since calling an empty std::function would throw.
  if (!groups.is_registered || !groups.is_registered(name.group))
    return fail(acl_messages::plugin_not_found(name.group));
  if (!groups.knows_command || !groups.knows_command(name.group, name.name))
    return fail(acl_messages::command_not_found(name.name));
  return CommandRoute{std::string(name.group), std::string(name.name)};
}

}  // namespace ostrel::permissions
