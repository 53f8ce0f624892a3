#pragma once
// The web-context store: one WebKitWebContext per data directory, shared by
// every web view of the process that uses that directory.
#include <webkit2/webkit2.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/error.hpp"
#include "core/owners.hpp"
#include "window/sandbox.hpp"

namespace ostrel::window {

struct WebContextEntry {
  GObjectPtr<WebKitWebContext> context;
  std::set<std::string> webview_labels;
  std::set<std::string> schemes;  // names already registered on `context`
  bool automation = false;
};

class WebContextStore {
 public:
  // Returns the context for `data_directory` (creating the directory and the
  // context when needed) with `label` recorded as one of its users. The
  // returned entry lives as long as the store. A new context runs its web
  // processes in `sandbox` where that is available.
  [[nodiscard]] Result<WebContextEntry*> acquire(const std::optional<std::string>& data_directory,
                                                 const std::string& label, WebProcessSandbox& sandbox);

 private:
  std::mutex m_mutex;
  std::map<std::optional<std::string>, WebContextEntry> m_entries;
  bool m_first_context = true;
};

}  // namespace ostrel::window
