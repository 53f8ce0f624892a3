/*
 * Gathers the built-in command groups into one list and sets up, separately, the state that their
 * handlers share.
 */
#include "commands/shared/builtin.hpp"

#include "commands/app/group.hpp"
#include "commands/image/group.hpp"
#include "commands/path/group.hpp"
#include "commands/resources/group.hpp"
#include "commands/webview/group.hpp"
#include "commands/window/group.hpp"

#include "bridge/plugins.hpp"
#include "commands/menu/bars.hpp"
#include "commands/menu/build.hpp"
#include "commands/menu/group.hpp"
#include "commands/shared/resource_table.hpp"
#include "js/bridge_scripts.hpp"
#include "window/registry.hpp"

namespace ostrel::commands {

std::vector<std::shared_ptr<app::Plugin>> builtin_command_groups() {
  return {
      make_path_plugin(), bridge::make_event_plugin(), make_window_plugin(), make_webview_plugin(),
      make_app_plugin(),  make_resources_plugin(),     make_image_plugin(),  make_menu_plugin(),
  };
}

// resource_tables is called for its effect alone: get_or_create leaves the tables in managed
// state, where later calls find them, so the returned pointer can be dropped.
void create_command_state(const app::AppHandle& app) {
  (void)window::registry_of(app);
  (void)resource_tables(app);
  create_menu_bars(app);
  create_handler_channels(app);
}

}  // namespace ostrel::commands
