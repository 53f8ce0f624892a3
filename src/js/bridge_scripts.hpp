#pragma once
// The scripts the shell injects into every page: the bridge's own scripts
// (bridge_init_scripts, in injection order) and those of the command groups.
// Each is rendered from a .js file of src/js/scripts with its slots filled.
// Each runs in strict mode, so that page code the bridge calls back (a
// payload's toJSON, a replaced console.warn or encodeURIComponent) cannot
// reach the bridge's own functions through `caller`.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ostrel::js {

struct BridgeScriptValues {
  std::string invoke_key;  // 20-character Z85 key; written into the sender as a JSON string
  std::string os_name = "linux";
  std::string window_label = "main", webview_label = "main";
  bool freeze_prototype = false;  // runs "Object.freeze(Object.prototype)" first
  nlohmann::json pattern = {{"pattern", "brownfield"}};
  std::string scheme_word = "http";  // the core script's custom-scheme word
};

// A script this library makes, from a template filled in or an embedded
// file; the bridge and the groups inject it as an app::PageScript.
struct GeneratedScript {
  std::string source;
  bool all_frames = false;
};

// In injection order: is-shell, sender, metadata, combined (pattern, ipc
// function, core, event). All for the main frame only.
[[nodiscard]] std::vector<GeneratedScript> bridge_init_scripts(const BridgeScriptValues& values);

[[nodiscard]] GeneratedScript path_group_script();    // __SHELL_INTERNALS__.plugins.path
[[nodiscard]] GeneratedScript event_group_script();   // __SHELL_EVENT_PLUGIN_INTERNALS__
[[nodiscard]] GeneratedScript window_group_script();  // drag regions

// Development builds only: the script message handler that takes the page's
// console messages, and the script (all frames) that sends them to it.
inline constexpr std::string_view k_console_handler = "shellConsole";
[[nodiscard]] GeneratedScript development_console_script();

}  // namespace ostrel::js
