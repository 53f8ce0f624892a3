#pragma once
#include <memory>
#include <vector>

#include "app/app_handle.hpp"
#include "app/plugin.hpp"

namespace ostrel::commands {

// The built-in command groups, in the order the shell registers them: path,
// event, window, webview, app, resources, image, menu.
[[nodiscard]] std::vector<std::shared_ptr<app::Plugin>> builtin_command_groups();

// Makes the state the built-in groups share, once, as the application is
// assembled: the window registry, the resource tables, the menu bars and the
// menu handlers' channels. The groups' handlers then only find it.
void create_command_state(const app::AppHandle& app);

}  // namespace ostrel::commands
