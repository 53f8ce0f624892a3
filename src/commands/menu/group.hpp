#pragma once
// The menu command group: menus and menu items the page makes, shown as a
// window's menu bar, the application menu or a context menu.
#include <memory>

#include "app/plugin.hpp"

namespace ostrel::commands {

[[nodiscard]] std::shared_ptr<app::Plugin> make_menu_plugin();

}  // namespace ostrel::commands
