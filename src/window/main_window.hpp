#pragma once
// Building a window and its web view from a window description, on the main
// thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/plugin.hpp"
#include "config/window_config.hpp"
#include "core/error.hpp"
#include "schemes/asset.hpp"
#include "schemes/scheme.hpp"
#include "window/development.hpp"

namespace ostrel::window {

// What the window layer reads of a window record, with the page URL already
// resolved against the application URL.
struct WindowOptions {
  std::string label = "main";
  std::string title;
  std::string url;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool resizable = true, closable = true, visible = true, focus = true, focusable = true;
  bool decorations = true;
  std::optional<std::string> data_directory;  // unset: the web view's default data directory
  std::string identifier;                     // names the default data directory
  std::string app_id;                         // Wayland's app_id; empty: GTK's own (the program name)
};

// The options of the window the configuration record describes: `url` is the
// record's page resolved against the application's URL, `identifier` the
// application's, `app_id` Wayland's. The record's other fields are for the
// window commands, not for creating the window.
[[nodiscard]] WindowOptions window_options_of(const config::WindowConfig& record, std::string url,
                                              std::string identifier, std::string app_id);

// What the shell assembly hands the web view: scripts, scheme handlers and
// the script-message sink of the page bridge.
struct WebViewServices {
  std::vector<app::PageScript> init_scripts;  // after the window.ipc script, in order
  schemes::Handler ipc_handler;
  schemes::AssetLookup asset_lookup;
  // `uri` is the committed document's URI, the document that sent the message.
  std::function<void(const std::string& label, const std::string& message, const std::string& uri)> on_script_message;
  // The web view `label` has a new document, of `generation`, or its old one
  // ended with its web process: what was kept for the old one can go.
  std::function<void(const std::string& label, std::uint64_t generation)> on_new_page;
  std::span<const std::uint8_t> icon_rgba;  // 32 x 32 RGBA
  // Set in a development build only.
  std::optional<DevelopmentTools> development;
  int icon_size = 32;
};

// Creates the window, its web view and registers both. Fails when the data
// directory cannot be created or WebKitGTK cannot make the web view.
[[nodiscard]] Result<void> create_window(const app::AppHandle& app, GtkApplication* gtk_app,
                                         const WindowOptions& options, const WebViewServices& services);

// Evaluates `script` in the web view's main frame for the document of
// `generation` (WebViewEntry::generation), behind the check that runs it only
// in that document: at once when the document has announced its token, when
// it does otherwise. A script for a document the web view no longer shows is
// dropped. Any thread.
void evaluate_script(const app::AppHandle& app, const std::string& webview_label, std::uint64_t generation,
                     std::string script);

// The document of `generation` announced `token` (DocumentScripts::announce);
// the scripts that waited for it run now. Any thread.
void announce_document(const app::AppHandle& app, const std::string& webview_label, std::uint64_t generation,
                       std::string token);

// The data directory of a web view without one of its own.
[[nodiscard]] std::optional<std::string> default_data_directory(const std::string& identifier);

}  // namespace ostrel::window
