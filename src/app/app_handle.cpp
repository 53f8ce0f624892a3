/*
 * Forwards each handle call to the one shared App, so copies of a handle see the same state. The
 * runtime is built on first demand, and an exit request is left under a mutex for the loop to pick
 * up.
 */
#include "app/app_handle.hpp"

namespace ostrel::app {

const config::ShellContext& AppHandle::context() const { return *m_app->m_context; }
const std::string& AppHandle::invoke_key() const { return m_app->m_invoke_key; }
PluginStore& AppHandle::plugins() const { return m_app->m_plugins; }
ManagedState& AppHandle::state() const { return m_app->m_state; }
LoopProxy& AppHandle::loop() const { return m_app->m_loop; }

Runtime& AppHandle::runtime() const {
  // If the constructor throws, the flag stays unset and the next call tries again.
  std::call_once(m_app->m_runtime_once,
                 [&] { m_app->m_runtime = std::make_unique<Runtime>(Runtime::default_worker_count()); });
  return *m_app->m_runtime;
}

Result<void> AppHandle::register_plugin(std::shared_ptr<Plugin> plugin) const {
  const auto& plugins = context().config.plugins;
  auto it = plugins.find(plugin->name());
  // A plugin without a configuration section gets JSON null.
  const nlohmann::json section = it == plugins.end() ? nlohmann::json(nullptr) : it->second;
  return m_app->m_plugins.register_plugin(std::move(plugin), *this, section);
}

void AppHandle::request_exit(std::optional<int> code) const {
  {
    std::lock_guard lock(m_app->m_exit_mutex);
    m_app->m_exit = App::ExitRequest{code};
  }
  // Comes after the store, so a loop woken from its wait finds the request.
  g_main_context_wakeup(m_app->m_loop.context());
}

std::optional<App::ExitRequest> App::exit_request() const {
  std::lock_guard lock(m_exit_mutex);
  return m_exit;
}

}  // namespace ostrel::app
