#pragma once
// The application handle: a cheap, thread-safe, shared reference to what the
// running application owns for the whole process.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/loop_proxy.hpp"
#include "app/managed_state.hpp"
#include "app/plugin_store.hpp"
#include "app/runtime.hpp"
#include "config/shell_context.hpp"

namespace ostrel::app {

class App;

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<App> app) : m_app(std::move(app)) {}

  [[nodiscard]] const config::ShellContext& context() const;
  [[nodiscard]] const std::string& invoke_key() const;
  [[nodiscard]] PluginStore& plugins() const;
  [[nodiscard]] ManagedState& state() const;
  [[nodiscard]] LoopProxy& loop() const;
  // The asynchronous runtime, started on first use. Throws std::system_error
  // when its threads cannot be started.
  [[nodiscard]] Runtime& runtime() const;

  // Initialises `plugin` with its configuration section, then stores it.
  [[nodiscard]] Result<void> register_plugin(std::shared_ptr<Plugin> plugin) const;

  // Asks the loop to end; `code` is the exit status (0 when absent).
  void request_exit(std::optional<int> code = std::nullopt) const;

 private:
  std::shared_ptr<App> m_app;
};

// What AppHandle refers to. Built once by the start-up code, whose loop asks
// it whether to end; everything else reaches it through AppHandle.
class App {
 public:
  App(std::shared_ptr<const config::ShellContext> context, std::string invoke_key, GMainContext* main_context)
      : m_context(std::move(context)), m_invoke_key(std::move(invoke_key)), m_loop(main_context) {}

  // The loop was asked to end, with this exit status (0 when absent).
  struct ExitRequest {
    std::optional<int> code;
  };
  // The last request to end, once there was one.
  [[nodiscard]] std::optional<ExitRequest> exit_request() const;

 private:
  friend class AppHandle;

  std::shared_ptr<const config::ShellContext> m_context;
  std::string m_invoke_key;
  PluginStore m_plugins;
  ManagedState m_state;
  LoopProxy m_loop;

  std::once_flag m_runtime_once;
  std::unique_ptr<Runtime> m_runtime;

  // Written by AppHandle::request_exit, read by the loop.
  mutable std::mutex m_exit_mutex;
  std::optional<ExitRequest> m_exit;
};

}  // namespace ostrel::app
