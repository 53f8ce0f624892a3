#pragma once
#include <memory>
#include <string_view>

#include "app/plugin.hpp"

namespace ostrel::commands {

// The version of the webview application framework that the page's script
// library is written against. It names the bridge contract this shell keeps,
// not the shell's own version (OSTREL_VERSION), so it stays this text from one
// release to the next and changes only with the contract.
inline constexpr std::string_view k_framework_version = "2.10.3";

// The app group: name, version, identifier, framework_version and
// bundle_type. register_listener and remove_listener are granted but not
// provided, so they answer "Command {} not found".
[[nodiscard]] std::shared_ptr<app::Plugin> make_app_plugin();

}  // namespace ostrel::commands
