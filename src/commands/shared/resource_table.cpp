/*
 * Keeps page-created objects under random ids, in one table per web view, per window and for the
 * application. ResourceTables' mutex guards only the maps from label to table; each table guards
 * its own entries with another. Objects taken or dropped are moved out first, so that their
 * destructors run with no table lock held.
 */
#include "commands/shared/resource_table.hpp"

#include <fmt/core.h>

#include "core/random.hpp"

namespace ostrel::commands {

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(m_mutex);
  for (;;) {
    const ResourceId id = random_u32();
    // try_emplace leaves an existing entry alone, and resource is passed as a copy, so after a
    // collision it is still there for the next draw.
    if (m_resources.try_emplace(id, resource).second) return id;
  }
}

std::shared_ptr<Resource> ResourceTable::take(ResourceId id) {
  std::lock_guard lock(m_mutex);
  auto node = m_resources.extract(id);
  return node ? std::move(node.mapped()) : nullptr;
}

void ResourceTable::clear() {
  std::map<ResourceId, std::shared_ptr<Resource>> dropped;
  {
    std::lock_guard lock(m_mutex);
    dropped.swap(m_resources);
  }
  // Destructors run outside the lock: a resource may own others.
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(m_mutex);
  return m_resources.size();
}

namespace {

// The caller must hold the ResourceTables mutex. A label seen for the first time gets an empty
// table.
ResourceTable& table_in(std::map<std::string, std::unique_ptr<ResourceTable>>& tables, const std::string& label) {
  auto& slot = tables[label];
  if (!slot) slot = std::make_unique<ResourceTable>();
  return *slot;
}

}  // namespace

ResourceTable& ResourceTables::webview(const std::string& label) {
  std::lock_guard lock(m_mutex);
  return table_in(m_webviews, label);
}

ResourceTable& ResourceTables::window(const std::string& label) {
  std::lock_guard lock(m_mutex);
  return table_in(m_windows, label);
}

void ResourceTables::drop_webview(const std::string& label) {
  // Declared before the lock, so it is destroyed after the lock is released. References that
  // webview() returned for this label end here.
  std::unique_ptr<ResourceTable> dropped;
  std::lock_guard lock(m_mutex);
  if (auto node = m_webviews.extract(label)) dropped = std::move(node.mapped());
}

void ResourceTables::drop_window(const std::string& label) {
  std::unique_ptr<ResourceTable> dropped;
  std::lock_guard lock(m_mutex);
  if (auto node = m_windows.extract(label)) dropped = std::move(node.mapped());
}

std::shared_ptr<ResourceTables> resource_tables(const app::AppHandle& app) {
  return app.state().get_or_create<ResourceTables>();
}

std::string invalid_resource_message(ResourceId id) { return fmt::format("The resource id {} is invalid.", id); }

}  // namespace ostrel::commands
