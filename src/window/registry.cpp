/*
 * Keeps two maps keyed by label, windows and web views, joined by the label list in each window
 * entry. One mutex covers both, so a map and the list change in one step. Lookups hand out shared
 * pointers, so an entry a caller holds outlives its removal. A window must be added before its web
 * views and listeners, which attach to it by label.
 */
#include "window/registry.hpp"

namespace ostrel::window {

void Registry::add_window(std::shared_ptr<WindowEntry> entry) {
  std::lock_guard lock(m_mutex);
  m_windows[entry->label] = std::move(entry);
}

void Registry::add_webview(std::shared_ptr<WebViewEntry> entry) {
  std::lock_guard lock(m_mutex);
  // Must come before the move below empties entry. With an unknown window the web view is still
  // stored, but remove_window will not find it through a list.
  if (auto it = m_windows.find(entry->window_label); it != m_windows.end())
    it->second->webviews.push_back(entry->label);
  m_webviews[entry->label] = std::move(entry);
}

bool Registry::remove_window(const std::string& label) {
  std::lock_guard lock(m_mutex);
  if (auto it = m_windows.find(label); it != m_windows.end()) {
    for (const auto& w : it->second->webviews) m_webviews.erase(w);
    m_windows.erase(it);
  }
  // Also true for an unknown label when no window is registered.
  return m_windows.empty();
}

void Registry::remove_webview(const std::string& label) {
  std::lock_guard lock(m_mutex);
  auto it = m_webviews.find(label);
  if (it == m_webviews.end()) return;
  if (auto w = m_windows.find(it->second->window_label); w != m_windows.end()) std::erase(w->second->webviews, label);
  m_webviews.erase(it);
}

std::shared_ptr<WindowEntry> Registry::window(const std::string& label) const {
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  return it == m_windows.end() ? nullptr : it->second;
}

std::shared_ptr<WebViewEntry> Registry::webview(const std::string& label) const {
  std::lock_guard lock(m_mutex);
  auto it = m_webviews.find(label);
  return it == m_webviews.end() ? nullptr : it->second;
}

std::vector<std::string> Registry::window_labels() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> out;
  out.reserve(m_windows.size());
  for (const auto& [label, _] : m_windows) out.push_back(label);
  return out;
}

std::vector<std::string> Registry::webview_labels() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> out;
  out.reserve(m_webviews.size());
  for (const auto& [label, _] : m_webviews) out.push_back(label);
  return out;
}

void Registry::add_listener(const std::string& window_label, WindowListener listener) {
  std::lock_guard lock(m_mutex);
  if (auto it = m_windows.find(window_label); it != m_windows.end())
    it->second->listeners.push_back(std::move(listener));
}

bool Registry::notify(const std::string& window_label, const WindowEvent& event) const {
  // The copy lets listeners run unlocked; one that calls back into the registry would otherwise
  // deadlock on the mutex.
  std::vector<WindowListener> listeners;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(window_label);
    if (it == m_windows.end()) return false;
    listeners = it->second->listeners;
  }
  bool veto = false;
  // A veto does not stop the loop: later listeners still run and receive the same flag.
  for (const auto& l : listeners) l(event, veto);
  return veto;
}

}  // namespace ostrel::window
