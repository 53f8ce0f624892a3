#include "commands/builtin.hpp"

#include "commands/app_plugin.hpp"
#include "commands/image_plugin.hpp"
#include "commands/path_plugin.hpp"
#include "commands/resources_plugin.hpp"

#include "bridge/plugins.hpp"
#include "commands/menu_plugin.hpp"
#include "js/bridge_scripts.hpp"

namespace ostrel::commands {
namespace {

app::PageScript page_script(js::Script script) { return {std::move(script.source), script.all_frames}; }

}  // namespace

std::vector<std::shared_ptr<app::Plugin>> builtin_command_groups() {
  // One line per group. A group whose commands are not built yet is
  // registered under its name alone.
  return {
      make_path_plugin(),
      bridge::make_event_plugin(),
      std::make_shared<app::NamedPlugin>("window", std::vector{page_script(js::window_group_script())}),
      std::make_shared<app::NamedPlugin>("webview"),
      make_app_plugin(),
      make_resources_plugin(),
      make_image_plugin(),
      make_menu_plugin(),
  };
}

}  // namespace ostrel::commands
