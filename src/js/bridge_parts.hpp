#pragma once
// The pieces bridge_init_scripts is made of, one per script file. Tests load
// them one by one; the shell uses bridge_init_scripts.
#include <string>

#include "js/bridge_scripts.hpp"

namespace ostrel::js::parts {

[[nodiscard]] std::string is_shell_script();
[[nodiscard]] std::string sender_script(const BridgeScriptValues& values);
[[nodiscard]] std::string metadata_script(const BridgeScriptValues& values);
[[nodiscard]] std::string pattern_script(const BridgeScriptValues& values);
[[nodiscard]] std::string ipc_script();
[[nodiscard]] std::string core_script(const BridgeScriptValues& values);
[[nodiscard]] std::string event_script();
// The prototype freeze (when asked for), pattern, ipc, core and event scripts
// in one function.
[[nodiscard]] std::string combined_script(const BridgeScriptValues& values);

}  // namespace ostrel::js::parts
