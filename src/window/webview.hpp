#pragma once
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "window/main_window.hpp"
#include "window/registry.hpp"

namespace ostrel::window {

// Builds the web view inside `window`'s box and registers it.
[[nodiscard]] Result<void> create_webview(const app::AppHandle& app, WindowEntry& window, const std::string& url,
                                          const std::optional<std::string>& data_directory,
                                          const WebViewServices& services);

// Evaluates `script` in the main frame now; the result is not used.
void run_script(WebKitWebView* view, const std::string& script);

// The script that defines window.ipc, injected before every other script.
[[nodiscard]] const std::string& ipc_object_script();

}  // namespace ostrel::window
