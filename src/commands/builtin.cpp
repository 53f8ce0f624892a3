#include "commands/builtin.hpp"

#include "bridge/plugins.hpp"
#include "js/bridge_scripts.hpp"

namespace ostrel::commands {
namespace {

app::PageScript page_script(js::Script script) { return {std::move(script.source), script.all_frames}; }

}  // namespace

std::vector<std::shared_ptr<app::Plugin>> builtin_command_groups() {
  // One line per group. A group whose commands are not built yet is
  // registered under its name alone.
  return {
      std::make_shared<app::NamedPlugin>("path", std::vector{page_script(js::path_group_script())}),
      bridge::make_event_plugin(),
      std::make_shared<app::NamedPlugin>("window", std::vector{page_script(js::window_group_script())}),
      std::make_shared<app::NamedPlugin>("webview"),
      std::make_shared<app::NamedPlugin>("app"),
      std::make_shared<app::NamedPlugin>("resources"),
      std::make_shared<app::NamedPlugin>("image"),
      std::make_shared<app::NamedPlugin>("menu"),
  };
}

}  // namespace ostrel::commands
