#pragma once
#include <memory>

#include "app/plugin.hpp"

namespace ostrel::commands {

// The path group: resolve_directory, resolve, normalize, join, dirname,
// extname, basename and is_absolute. Its page script publishes the
// separator and delimiter as __SHELL_INTERNALS__.plugins.path.
[[nodiscard]] std::shared_ptr<app::Plugin> make_path_plugin();

}  // namespace ostrel::commands
