#pragma once
#include <memory>

#include "app/app_handle.hpp"
#include "app/plugin.hpp"
#include "commands/shared/resource_table.hpp"

namespace ostrel::commands {

// The resources group: close, which removes an object from the calling web
// view's table, else its window's, else the application's.
[[nodiscard]] std::shared_ptr<app::Plugin> make_resources_plugin();

}  // namespace ostrel::commands
