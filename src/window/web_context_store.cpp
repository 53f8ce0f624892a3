/*
 * Hands out one web context per data directory, creating it on the first request and adding
 * further labels to it after that. Creation runs in a fixed order: directory, data manager with
 * its cookie file, context, sandbox, automation flag, and only then the store's map, so a failure
 * on the way leaves no entry behind. The map and the first-context flag share one mutex.
 */
#include "window/web_context_store.hpp"

#include "core/error.hpp"

#include <fmt/core.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace ostrel::window {
namespace {

Result<void> create_directories(const std::string& dir) {
  // g_mkdir_with_parents applies the umask to 0777 and accepts an existing directory.
  if (g_mkdir_with_parents(dir.c_str(), 0777) != 0)
    return fail(fmt::format("failed to create data directory {}: {}", dir, std::strerror(errno)));
  return {};
}

bool automation_requested() {
  const char* v = std::getenv("SHELL_WEBVIEW_AUTOMATION");
  return v && std::string_view(v) == "true";
}

}  // namespace

Result<WebContextEntry*> WebContextStore::acquire(const std::optional<std::string>& data_directory,
                                                  const std::string& label, WebProcessSandbox& sandbox) {
  // Held through creation, so two callers asking for one directory at once cannot make two
  // contexts. Creating a context may also wait here for the sandbox's trial run.
  std::lock_guard lock(m_mutex);
  // An unset directory is a key of its own, so web views without one share the default context.
  if (auto it = m_entries.find(data_directory); it != m_entries.end()) {
    it->second.webview_labels.insert(label);
    return &it->second;
  }

  WebContextEntry entry;
  if (data_directory) {
    OSTREL_TRY(create_directories(*data_directory));
    auto* manager = webkit_website_data_manager_new("base-data-directory", data_directory->c_str(),
                                                    "base-cache-directory", data_directory->c_str(), nullptr);
    const auto cookies = (std::filesystem::path(*data_directory) / "cookies").string();
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
    entry.context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager));
    g_object_unref(manager);
  } else {
    entry.context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
  }
  if (!entry.context) return fail("failed to create the web context");
  // Before anything makes the context start a web process.
  sandbox.apply(entry.context.get());

  webkit_web_context_set_automation_allowed(entry.context.get(), FALSE);
  // Only the first context of the process may be driven by a WebDriver client.
  entry.automation = automation_requested() && m_first_context;
  webkit_web_context_set_automation_allowed(entry.context.get(), entry.automation);
  // Reached only after a context was made, so a failed attempt does not use up the first turn.
  m_first_context = false;

  entry.webview_labels.insert(label);
  // Map nodes do not move and none is erased, so the returned pointer stays valid as other entries
  // are added.
  auto [it, _] = m_entries.emplace(data_directory, std::move(entry));
  return &it->second;
}

}  // namespace ostrel::window
