#include "commands/builtin.hpp"

#include "commands/app_plugin.hpp"
#include "commands/image_plugin.hpp"
#include "commands/path_plugin.hpp"
#include "commands/resources_plugin.hpp"
#include "commands/webview_plugin.hpp"
#include "commands/window_plugin.hpp"

#include "bridge/plugins.hpp"
#include "commands/menu_plugin.hpp"
#include "js/bridge_scripts.hpp"

namespace ostrel::commands {

std::vector<std::shared_ptr<app::Plugin>> builtin_command_groups() {
  // One line per group. A group whose commands are not built yet is
  // registered under its name alone.
  return {
      make_path_plugin(),
      bridge::make_event_plugin(),
      make_window_plugin(),
      make_webview_plugin(),
      make_app_plugin(),
      make_resources_plugin(),
      make_image_plugin(),
      make_menu_plugin(),
  };
}

}  // namespace ostrel::commands
