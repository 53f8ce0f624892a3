#pragma once
// Texts the page sees from the permission check and the routing
// (permissions_decision.hpp), word for word. Placeholders are filled with fmt.
#include <string_view>

namespace ostrel::permissions::messages {

inline constexpr std::string_view k_not_allowed = "Command {} not allowed by ACL";  // the whole command key
inline constexpr std::string_view k_plugin_not_found = "plugin {} not found";       // the group name
inline constexpr std::string_view k_command_not_found = "Command {} not found";     // the short or application command

}  // namespace ostrel::permissions::messages
