#pragma once
#include <memory>
#include <vector>

#include "app/plugin.hpp"

namespace ostrel::commands {

// The built-in command groups, in the order the shell registers them: path,
// event, window, webview, app, resources, image, menu.
[[nodiscard]] std::vector<std::shared_ptr<app::Plugin>> builtin_command_groups();

}  // namespace ostrel::commands
