#pragma once
// Where menus are shown: as a window's menu bar above its web view, as the
// application menu (the bar of every window without a menu of its own) and
// as context menus. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "app/app_handle.hpp"
#include "commands/menu/model.hpp"

namespace ostrel::commands {

// Makes the record of the windows' bars, once, when the application is
// assembled.
void create_menu_bars(const app::AppHandle& app);

// Shows `menu` as the bar of window `label`; answers the menu it replaced
// (none when the window had none), or nothing at all when there is no such
// window.
[[nodiscard]] std::optional<std::shared_ptr<MenuNode>> set_window_menu(const app::AppHandle& app,
                                                                       const std::string& label,
                                                                       std::shared_ptr<MenuNode> menu);

// Makes `menu` the application menu; answers the one it replaced.
[[nodiscard]] std::shared_ptr<MenuNode> set_app_menu(const app::AppHandle& app, const std::shared_ptr<MenuNode>& menu);

// Opens `menu` as a context menu in window `label`, at `at` (relative to the
// window) or at the pointer. Does nothing when there is no such window.
void popup_menu(const app::AppHandle& app, const std::string& label, const std::shared_ptr<MenuNode>& menu,
                std::optional<MenuPosition> at);

}  // namespace ostrel::commands
