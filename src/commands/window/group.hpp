#pragma once
// The "window" command group: queries of a window by label, run as tasks on
// the runtime with their reads on the main thread.
#include <memory>

#include "app/plugin.hpp"

namespace ostrel::commands {

// The 26 window commands; its page script handles drag regions.
[[nodiscard]] std::shared_ptr<app::Plugin> make_window_plugin();

}  // namespace ostrel::commands
