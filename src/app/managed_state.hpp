#pragma once
// Managed state: one value per type, shared by every command handler. The
// values are made when the application is assembled; handlers then find them
// without making anything.
#include <any>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace ostrel::app {

class ManagedState {
 public:
  // Stores `value` unless a value of that type is already managed; returns
  // the stored one either way.
  template <class T>
  std::shared_ptr<T> manage(std::shared_ptr<T> value) {
    std::lock_guard lock(m_mutex);
    auto [it, inserted] = m_values.try_emplace(std::type_index(typeid(T)), std::move(value));
    return std::static_pointer_cast<T>(it->second);
  }

  // The managed T, default-constructed when there is none yet. Unlike
  // manage(), a call that finds the value allocates nothing.
  template <class T>
  std::shared_ptr<T> get_or_create() {
    std::lock_guard lock(m_mutex);
    auto& slot = m_values[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return std::static_pointer_cast<T>(slot);
  }

  template <class T>
  [[nodiscard]] std::shared_ptr<T> get() const {
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(std::type_index(typeid(T)));
    if (it == m_values.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex m_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> m_values;
};

}  // namespace ostrel::app
