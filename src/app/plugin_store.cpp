/*
 * Keeps the plug-ins in one vector under one mutex and finds them by the name stored at
 * registration. register_plugin and with_locked run plug-in code while holding the lock, so that
 * code must not call back into the store; for_each calls out after releasing it.
 */
#include "app/plugin_store.hpp"

#include <fmt/core.h>
#include <algorithm>

namespace ostrel::app {

Result<void> PluginStore::register_plugin(std::shared_ptr<Plugin> plugin, const AppHandle& app,
                                          const nlohmann::json& config) {
  std::lock_guard lock(m_mutex);
  if (auto ok = plugin->setup(app, config); !ok)
    return fail(fmt::format("failed to initialize plugin `{}`: {}", plugin->name(), ok.error().message));
  auto name = plugin->name();
  // Erasing and then appending moves a replaced plug-in to the end: with a, b, c stored,
  // registering a again gives b, c, a.
  std::erase_if(m_plugins, [&](const Entry& e) { return e.name == name; });
  m_plugins.push_back(Entry{std::move(name), std::move(plugin)});
  return {};
}

std::shared_ptr<Plugin> PluginStore::find(std::string_view name) const {
  std::lock_guard lock(m_mutex);
  for (const auto& e : m_plugins)
    if (e.name == name) return e.plugin;
  return nullptr;
}

std::vector<std::string> PluginStore::names() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> out;
  out.reserve(m_plugins.size());
  for (const auto& e : m_plugins) out.push_back(e.name);
  return out;
}

void PluginStore::for_each(const std::function<void(Plugin&)>& fn) const {
  // The copied shared pointers keep a plug-in alive through its call even if a registration
  // replaces it meanwhile.
  std::vector<std::shared_ptr<Plugin>> snapshot;
  {
    std::lock_guard lock(m_mutex);
    for (const auto& e : m_plugins) snapshot.push_back(e.plugin);
  }
  for (const auto& p : snapshot) fn(*p);
}

bool PluginStore::with_locked(std::string_view name, const std::function<void(Plugin&)>& fn) const {
  std::lock_guard lock(m_mutex);
  for (const auto& e : m_plugins) {
    if (e.name == name) {
      fn(*e.plugin);
      return true;
    }
  }
  return false;
}

}  // namespace ostrel::app
