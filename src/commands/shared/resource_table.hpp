#pragma once
// Resource tables: objects the page created (images, menus, menu items),
// stored under random 32-bit ids until the page closes them or the table's
// owner (web view, window, application) goes.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/app_handle.hpp"

namespace ostrel::commands {

using ResourceId = std::uint32_t;

class Resource {
 public:
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  // Stores `resource` under a fresh random id (4 bytes from the system's
  // random source, drawn again on a collision).
  ResourceId add(std::shared_ptr<Resource> resource);

  // The resource under `id` when it is a T; nothing when absent or of
  // another type.
  template <class T>
  [[nodiscard]] std::shared_ptr<T> get(ResourceId id) const {
    std::lock_guard lock(m_mutex);
    auto it = m_resources.find(id);
    if (it == m_resources.end()) return nullptr;
    return std::dynamic_pointer_cast<T>(it->second);
  }

  // Removes and returns the resource under `id` (nothing when absent).
  std::shared_ptr<Resource> take(ResourceId id);
  void clear();
  [[nodiscard]] std::size_t size() const;

 private:
  mutable std::mutex m_mutex;
  std::map<ResourceId, std::shared_ptr<Resource>> m_resources;
};

// Every table of the process, kept in managed state: one per web view, one
// per window and the application's own.
class ResourceTables {
 public:
  [[nodiscard]] ResourceTable& webview(const std::string& label);
  [[nodiscard]] ResourceTable& window(const std::string& label);
  [[nodiscard]] ResourceTable& application() { return m_application; }

  // Drops a web view's or window's table with everything in it.
  void drop_webview(const std::string& label);
  void drop_window(const std::string& label);

 private:
  std::mutex m_mutex;
  std::map<std::string, std::unique_ptr<ResourceTable>> m_webviews, m_windows;
  ResourceTable m_application;
};

// The process's resource tables, kept in managed state.
[[nodiscard]] std::shared_ptr<ResourceTables> resource_tables(const app::AppHandle& app);

// "The resource id {} is invalid."
[[nodiscard]] std::string invalid_resource_message(ResourceId id);

}  // namespace ostrel::commands
