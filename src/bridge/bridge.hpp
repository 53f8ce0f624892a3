#pragma once
// The host side of the page bridge: the ipc scheme handler, the script
// message handler, the common dispatch and the window listener that emits the
// built-in window events.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.hpp"
#include "bridge/channel.hpp"
#include "bridge/ipc_request.hpp"
#include "permissions/permissions.hpp"
#include "schemes/scheme.hpp"

namespace ostrel::bridge {

// What the bridge needs from the window system, replaceable so that the
// dispatch runs in tests without a display.
struct BridgeHooks {
  EvaluateFn evaluate;
  // The label of the window hosting the web view; nothing when it is gone.
  std::function<std::optional<std::string>(const std::string& webview_label)> window_of;
  // The page generation of the document the web view shows now (0 when
  // unset: tests without web views).
  std::function<std::uint64_t(const std::string& webview_label)> generation_of;
  std::function<permissions::OriginClass(std::string_view page_url)> classify_origin;
  // Writes one line to standard error.
  std::function<void(std::string_view line)> report;
  // The document `page` announced the token its bridge drew
  // (window::announce_document); unset: nothing to do.
  std::function<void(const PageRef& page, std::string token)> announce_document;
};

// The window registry, window::evaluate_script, the configured application
// URL and standard error.
[[nodiscard]] BridgeHooks default_hooks(const app::AppHandle& app);

class Bridge {
 public:
  // Checks requests against the shell context's permission table and puts
  // the listener registry, the channel queue and the script evaluator in
  // managed state.
  explicit Bridge(const app::AppHandle& app);
  Bridge(const app::AppHandle& app, BridgeHooks hooks);
  Bridge(app::AppHandle app, BridgeHooks hooks, permissions::PermissionTable table);

  // The ipc scheme: OPTIONS, POST with the bridge headers, 405 otherwise.
  [[nodiscard]] schemes::Handler ipc_scheme_handler();
  // A text posted to the `ipc` script message handler by the document the web
  // view has committed, at `page_uri`: a request, answered by script to that
  // document, or the document's announcement of its token.
  void on_script_message(const std::string& webview_label, const std::string& message, const std::string& page_uri);
  // The web view shows a new document, of `generation`, or lost its old one
  // with its web process: that document's listeners and queued channel data
  // go.
  void on_new_page(const std::string& webview_label, std::uint64_t generation);
  // Emits the built-in events of the window to its listeners and applies the
  // close-requested veto rule.
  void attach_window(const std::string& window_label);

  struct Dispatcher;

 private:
  std::shared_ptr<Dispatcher> m_dispatcher;
};

}  // namespace ostrel::bridge
