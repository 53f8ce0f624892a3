/*
 * Turns the embedded page scripts into finished JavaScript by filling their named slots. The
 * builders in `parts` render the bridge's own scripts, and bridge_init_scripts lists them in the
 * order they are injected; the functions after it serve the command groups and the development
 * console. A value enters a slot either quoted, through json_literal or single_quoted, or as raw
 * code, and that choice at the call decides whether it lands as data or as program text.
 */
#include "js/bridge_scripts.hpp"

#include "core/page_contract.hpp"
#include "js/bridge_parts.hpp"
#include "js/embedded.hpp"
#include "js/template.hpp"

namespace ostrel::js {
namespace parts {

std::string is_shell_script() { return std::string(embedded::is_shell_js()); }

std::string sender_script(const BridgeScriptValues& values) {
  // The encoder goes in raw because it is code, while the other three values are quoted as data.
  // fill_slots does not search inserted text again, so a slot marker inside the encoder would stay
  // unfilled.
  return fill_slots(embedded::sender_js(),
                    {{"invoke_key", json_literal(values.invoke_key)},
                     {"payload_encoder", std::string(embedded::payload_encoder_js())},
                     {"os_name", json_literal(values.os_name)},
                     {"fetch_channel_command", json_literal(page_contract::k_channel_fetch_command)}});
}

std::string metadata_script(const BridgeScriptValues& values) {
  return fill_slots(embedded::metadata_js(), {{"window_label", json_literal(values.window_label)},
                                              {"webview_label", json_literal(values.webview_label)}});
}

std::string pattern_script(const BridgeScriptValues& values) {
  // Indent -1 keeps the JSON on one line, and the object reads as a JavaScript expression: the
  // default gives {"pattern":"brownfield"}. Invalid UTF-8 is replaced instead of making dump
  // throw.
  return fill_slots(embedded::pattern_js(),
                    {{"pattern", values.pattern.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)}});
}

// Brownfield is the only pattern the shell knows; its ipc function serves
// whatever the pattern record says.
std::string ipc_script() { return std::string(embedded::ipc_brownfield_js()); }

std::string core_script(const BridgeScriptValues& values) {
  return fill_slots(embedded::core_js(),
                    {{"os_name", json_literal(values.os_name)}, {"scheme_word", json_literal(values.scheme_word)}});
}

std::string event_script() {
  return fill_slots(embedded::event_js(), {{"listeners_object", single_quoted(page_contract::k_listeners_object)},
                                           {"listeners_function", single_quoted(page_contract::k_listeners_function)}});
}

std::string combined_script(const BridgeScriptValues& values) {
  // The inner scripts are rendered before they are inserted, since this pass will not fill their
  // slots. Without the freeze the value is an empty string, not a left-out key: a left-out key
  // would leave the marker itself in the script.
  return fill_slots(embedded::combined_js(),
                    {{"freeze_prototype", values.freeze_prototype ? "Object.freeze(Object.prototype)" : ""},
                     {"pattern_script", pattern_script(values)},
                     {"ipc_script", ipc_script()},
                     {"core_script", core_script(values)},
                     {"event_script", event_script()}});
}

}  // namespace parts

std::vector<GeneratedScript> bridge_init_scripts(const BridgeScriptValues& values) {
  return {{parts::is_shell_script()},
          {parts::sender_script(values)},
          {parts::metadata_script(values)},
          {parts::combined_script(values)}};
}

GeneratedScript path_group_script() {
  // Rendered on the first call and kept, which is sound because no slot depends on an argument.
  // Each call returns a copy.
  static const GeneratedScript k_script{
      fill_slots(embedded::path_group_js(), {{"sep", json_literal("/")}, {"delimiter", json_literal(":")}})};
  return k_script;
}

GeneratedScript event_group_script() {
  static const GeneratedScript k_script{
      fill_slots(embedded::event_group_js(), {{"listeners_object", single_quoted(page_contract::k_listeners_object)}})};
  return k_script;
}

GeneratedScript window_group_script() {
  static const GeneratedScript k_script{std::string(embedded::window_group_js())};
  return k_script;
}

GeneratedScript development_console_script() {
  // The trailing `true` is all_frames, which the other scripts here leave at false.
  return {fill_slots(embedded::dev_console_js(), {{"handler", single_quoted(k_console_handler)}}), true};
}

}  // namespace ostrel::js
