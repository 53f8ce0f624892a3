#pragma once
// The ordered plug-in store. Registration order is initialisation order and
// the order of script injection.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/plugin.hpp"

namespace ostrel::app {

class PluginStore {
 public:
  // Runs the plug-in's setup with `config`, then appends it, replacing an
  // earlier plug-in of the same name. A setup failure leaves the store as it
  // was and returns "failed to initialize plugin `NAME`: MESSAGE".
  [[nodiscard]] Result<void> register_plugin(std::shared_ptr<Plugin> plugin, const AppHandle& app,
                                             const nlohmann::json& config);

  [[nodiscard]] std::shared_ptr<Plugin> find(std::string_view name) const;
  [[nodiscard]] std::vector<std::string> names() const;
  // Calls `fn` for each plug-in in order, on a snapshot taken under the lock,
  // so hooks may use the store themselves.
  void for_each(const std::function<void(Plugin&)>& fn) const;
  // Calls `fn` with the named plug-in while the store is locked; false when
  // there is no such plug-in.
  bool with_locked(std::string_view name, const std::function<void(Plugin&)>& fn) const;

 private:
  // Each plug-in with its name, asked once at registration: the look-ups of
  // every request compare names.
  struct Entry {
    std::string name;
    std::shared_ptr<Plugin> plugin;
  };
  mutable std::mutex m_mutex;
  std::vector<Entry> m_plugins;
};

}  // namespace ostrel::app
