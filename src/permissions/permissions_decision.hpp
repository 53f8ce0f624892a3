#pragma once
// What the bridge does with a request once the table has been asked: refuse it
// or route it to a command group, with the rejection texts of messages.hpp.
#include <functional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ostrel::permissions {

namespace acl_messages {
[[nodiscard]] std::string not_allowed(std::string_view command);        // the whole command text
[[nodiscard]] std::string plugin_not_found(std::string_view group);     // the group name
[[nodiscard]] std::string command_not_found(std::string_view command);  // short name, or the whole application command
}  // namespace acl_messages

// A command text split as the bridge routes it. For "plugin:<group>|<name>[|...]"
// `group` and `name` are the first two pieces after the prefix (`name` empty
// without a bar); pieces after a second bar are ignored. Any other text is an
// application command, named by `name` as a whole.
struct CommandName {
  bool plugin = false;
  std::string_view group;
  std::string_view name;
};
[[nodiscard]] CommandName split_command(std::string_view command);

// What the plug-in store knows, asked under its lock.
struct GroupDirectory {
  std::function<bool(std::string_view group)> is_registered;
  std::function<bool(std::string_view group, std::string_view command)> knows_command;
};

// Where an accepted request goes: the group and the short command name.
struct CommandRoute {
  std::string group;
  std::string command;
};

// The decision after the table check. `granted` is the table's answer
// (command_allowed); `app_commands_governed` is the table's flag.
// The error's message is the rejection the page receives. Application commands
// always fail: the shell defines none.
[[nodiscard]] Result<CommandRoute> route_command(std::string_view command, bool granted, bool app_commands_governed,
                                                 const GroupDirectory& groups);

}  // namespace ostrel::permissions
