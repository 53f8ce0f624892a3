#pragma once
// A plug-in: a named unit with an optional one-time setup, page scripts, a
// command group and hooks into window, web-view, navigation, page-load and
// run events. The built-in command groups and the updater are plug-ins.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/invoke.hpp"
#include "core/error.hpp"

namespace ostrel::app {

class AppHandle;

struct PageScript {
  std::string source;
  bool all_frames = false;
};

enum class PageLoad { Started, Finished };

enum class RunEventKind { Ready, ExitRequested, Exit, DeviceEvent, WindowEvent };

struct RunEvent {
  RunEventKind kind = RunEventKind::Ready;
  std::optional<int> exit_code = std::nullopt;  // ExitRequested: the requested code, if any
  std::string label = {};                       // WindowEvent: the window's label
};

class Plugin {
 public:
  virtual ~Plugin() = default;

  [[nodiscard]] virtual std::string name() const = 0;

  // Runs once, with this plug-in's section of the configuration's plug-in
  // map (JSON null when absent), while the plug-in store is locked.
  [[nodiscard]] virtual Result<void> setup(const AppHandle& /*app*/, const nlohmann::json& /*config*/) { return {}; }

  // Injected at document start into every page, after the bridge's own scripts.
  [[nodiscard]] virtual std::vector<PageScript> page_scripts() const { return {}; }

  // The plug-in's command group. Returns false when the group has no command
  // of that name (the caller then answers "Command NAME not found");
  // otherwise the group answers through `responder`, now or later. Called
  // while the plug-in store is locked: it must not use the store.
  [[nodiscard]] virtual bool handle_command(const AppHandle& /*app*/, InvokeRequest& /*request*/,
                                            InvokeResponder& /*responder*/) {
    return false;
  }

  // The names handle_command knows, for the check that ties the command
  // groups to the permission table.
  [[nodiscard]] virtual std::vector<std::string_view> command_names() const { return {}; }

  virtual void on_window_created(std::string_view /*label*/) {}
  virtual void on_webview_created(std::string_view /*label*/) {}
  // False refuses the navigation of the web view `label` to `uri`.
  [[nodiscard]] virtual bool on_navigation(std::string_view /*label*/, std::string_view /*uri*/) { return true; }
  virtual void on_page_load(std::string_view /*label*/, PageLoad /*event*/, std::string_view /*uri*/) {}
  virtual void on_run_event(const RunEvent& /*event*/) {}
};

}  // namespace ostrel::app
