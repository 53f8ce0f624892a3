#pragma once
// The "webview" command group: get_all_webviews, webview_position and
// webview_size, run as tasks on the runtime with their reads on the main
// thread.
#include <memory>

#include "app/plugin.hpp"

namespace ostrel::commands {

[[nodiscard]] std::shared_ptr<app::Plugin> make_webview_plugin();

}  // namespace ostrel::commands
