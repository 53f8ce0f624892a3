#pragma once
// The window registry: labelled windows and their web views. Lookups are
// guarded by a lock; the GTK objects themselves are used on the main thread
// only (a handle used elsewhere posts its work to the loop).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "window/document_scripts.hpp"
#include "window/window_events.hpp"

namespace ostrel::window {

struct WebViewEntry {
  std::string label;
  std::string window_label;
  WebKitWebView* view = nullptr;  // owned by its window's widget tree
  std::optional<std::string> data_directory;
  // Counts the documents the web view has had: one more at each load commit
  // and when its web process ends. Work meant for one document (an answer, a
  // channel value, an event) carries the generation it was made for and is
  // dropped once the count has moved on. Read from any thread.
  std::atomic<std::uint64_t> generation{0};
  // The scripts for the document of `generation`: run behind the check of
  // its token once it has announced one, kept until then (main thread only).
  DocumentScripts documents;
  // The URI of the committed document (main thread only). Unlike the web
  // view's URI, it does not name a navigation's target before that commits.
  std::string committed_uri;
};

struct WindowEntry {
  std::string label;
  GtkWindow* window = nullptr;
  GtkBox* box = nullptr;
  std::vector<std::string> webviews;
  std::vector<WindowListener> listeners;
};

class Registry {
 public:
  void add_window(std::shared_ptr<WindowEntry> entry);
  void add_webview(std::shared_ptr<WebViewEntry> entry);
  // Removes the window and its web views; returns true when no window is left.
  bool remove_window(const std::string& label);
  void remove_webview(const std::string& label);

  [[nodiscard]] std::shared_ptr<WindowEntry> window(const std::string& label) const;
  [[nodiscard]] std::shared_ptr<WebViewEntry> webview(const std::string& label) const;
  [[nodiscard]] std::vector<std::string> window_labels() const;
  [[nodiscard]] std::vector<std::string> webview_labels() const;

  void add_listener(const std::string& window_label, WindowListener listener);
  // Calls the window's listeners in order; true when one of them vetoed.
  bool notify(const std::string& window_label, const WindowEvent& event) const;

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<WindowEntry>> m_windows;
  std::map<std::string, std::shared_ptr<WebViewEntry>> m_webviews;
};

// The application's window registry, made when the application is assembled
// (or on first use, where a test builds the application by hand).
[[nodiscard]] inline std::shared_ptr<Registry> registry_of(const app::AppHandle& app) {
  return app.state().get_or_create<Registry>();
}

}  // namespace ostrel::window
