// Prints the rendered page scripts as one JSON object, for the page-level
// tests: js_script_dump <invoke key> [--freeze]
#include <cstdio>
#include <string_view>

#include <nlohmann/json.hpp>

#include "js/bridge_parts.hpp"
#include "js/bridge_scripts.hpp"

// An exception ends the tool through std::terminate, which prints it.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  // The key is required. A missing one gives exit code 2 with the usage on stderr, so stdout stays
  // free of anything but JSON.
  if (argc < 2) {
    std::fputs("usage: js_script_dump <invoke key> [--freeze]\n", stderr);
    return 2;
  }
  ostrel::js::BridgeScriptValues values;
  values.invoke_key = argv[1];
  // The flag counts only as the second argument; other text there is ignored and leaves the
  // prototype unfrozen.
  values.freeze_prototype = argc > 2 && std::string_view(argv[2]) == "--freeze";

  nlohmann::json out;
  out["init"] = nlohmann::json::array();
  for (const ostrel::js::GeneratedScript& script : ostrel::js::bridge_init_scripts(values)) {
    // The array keeps the order in which bridge_init_scripts returns the scripts.
    out["init"].push_back({{"source", script.source}, {"allFrames", script.all_frames}});
  }
  namespace parts = ostrel::js::parts;
  // Each part is also given alone, so a test can load one without the rest.
  out["parts"] = {{"isShell", parts::is_shell_script()},
                  {"sender", parts::sender_script(values)},
                  {"metadata", parts::metadata_script(values)},
                  {"pattern", parts::pattern_script(values)},
                  {"ipc", parts::ipc_script()},
                  {"core", parts::core_script(values)},
                  {"event", parts::event_script()}};
  out["groups"] = {{"path", ostrel::js::path_group_script().source},
                   {"event", ostrel::js::event_group_script().source},
                   {"window", ostrel::js::window_group_script().source}};
  // Serialised in full before writing, so an exception in dump() leaves stdout empty. No newline
  // is added.
  const std::string text = out.dump();
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
