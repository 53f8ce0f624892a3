#include "app/plugin_store.hpp"

#include <algorithm>
#include <fmt/core.h>

namespace ostrel::app {

Result<void> PluginStore::register_plugin(std::shared_ptr<Plugin> plugin, const AppHandle& app,
                                          const nlohmann::json& config) {
  std::lock_guard lock(m_mutex);
  if (auto ok = plugin->setup(app, config); !ok)
    return fail(fmt::format("failed to initialize plugin `{}`: {}", plugin->name(), ok.error().message));
  const auto name = plugin->name();
  std::erase_if(m_plugins, [&](const auto& p) { return p->name() == name; });
  m_plugins.push_back(std::move(plugin));
  return {};
}

std::shared_ptr<Plugin> PluginStore::find(std::string_view name) const {
  std::lock_guard lock(m_mutex);
  for (const auto& p : m_plugins)
    if (p->name() == name) return p;
  return nullptr;
}

std::vector<std::string> PluginStore::names() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> out;
  for (const auto& p : m_plugins) out.push_back(p->name());
  return out;
}

void PluginStore::for_each(const std::function<void(Plugin&)>& fn) const {
  std::vector<std::shared_ptr<Plugin>> snapshot;
  {
    std::lock_guard lock(m_mutex);
    snapshot = m_plugins;
  }
  for (const auto& p : snapshot) fn(*p);
}

bool PluginStore::with_locked(std::string_view name, const std::function<void(Plugin&)>& fn) const {
  std::lock_guard lock(m_mutex);
  for (const auto& p : m_plugins) {
    if (p->name() == name) {
      fn(*p);
      return true;
    }
  }
  return false;
}

}  // namespace ostrel::app
