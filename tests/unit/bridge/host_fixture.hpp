#pragma once
// A bridge wired to recording hooks: scripts, standard-error lines and
// answers are collected instead of reaching a web view.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/app_handle.hpp"
#include "bridge/bridge.hpp"
#include "bridge/plugins.hpp"
#include "permissions/permissions_origin.hpp"
#include "test_deadline.hpp"

namespace ostrel::bridge::testing {

inline constexpr const char* k_key = "0123456789abcdefghij";
inline constexpr const char* k_app_url = "https://app.ostrel.test/";
inline constexpr const char* k_local_page = "https://app.ostrel.test/home";
inline constexpr const char* k_remote_page = "https://elsewhere.test/";

// Scripts evaluated per web view, in order, from any thread.
class ScriptLog {
 public:
  void add(const PageRef& page, std::string script) {
    std::lock_guard lock(m_mutex);
    m_scripts.emplace_back(page.webview_label, std::move(script));
    m_generations.push_back(page.generation);
    m_changed.notify_all();
  }
  std::vector<std::pair<std::string, std::string>> all() const {
    std::lock_guard lock(m_mutex);
    return m_scripts;
  }
  // The page generation each script of all() was meant for.
  std::vector<std::uint64_t> generations() const {
    std::lock_guard lock(m_mutex);
    return m_generations;
  }
  // Waits (within the tests' deadline) until `count` scripts were evaluated.
  bool wait_for(std::size_t count) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, ostrel::test::k_deadline, [&] { return m_scripts.size() >= count; });
  }
  std::string last() const {
    std::lock_guard lock(m_mutex);
    return m_scripts.empty() ? std::string() : m_scripts.back().second;
  }
  void clear() {
    std::lock_guard lock(m_mutex);
    m_scripts.clear();
    m_generations.clear();
  }

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<std::pair<std::string, std::string>> m_scripts;
  std::vector<std::uint64_t> m_generations;
};

inline app::AppHandle make_app() {
  auto context = std::make_shared<const config::ShellContext>();
  return app::AppHandle(std::make_shared<app::App>(context, k_key, g_main_context_default()));
}

// A table that grants `commands` to local pages in the window "main".
inline permissions::PermissionTable local_table(std::initializer_list<const char*> commands) {
  permissions::PermissionTable table;
  for (const char* command : commands)
    table.allowed.emplace(command, std::vector<permissions::GrantEntry>{permissions::GrantEntry{
                                       permissions::LocalContext{}, {"main"}, {}, std::nullopt}});
  return table;
}

struct HostFixture {
  explicit HostFixture(std::optional<permissions::PermissionTable> table = std::nullopt)
      : app(make_app()),
        scripts(std::make_shared<ScriptLog>()),
        generation(std::make_shared<std::atomic<std::uint64_t>>(1)) {
    windows = std::make_shared<std::map<std::string, std::string>>();
    (*windows)["main"] = "main";
    (*windows)["other"] = "main";
    reports = std::make_shared<std::vector<std::string>>();
    announcements = std::make_shared<std::vector<std::tuple<std::string, std::uint64_t, std::string>>>();
    BridgeHooks hooks{
        .evaluate = [log = scripts](const PageRef& page, std::string script) { log->add(page, std::move(script)); },
        .window_of = [w = windows](const std::string& label) -> std::optional<std::string> {
          auto it = w->find(label);
          if (it == w->end()) return std::nullopt;
          return it->second;
        },
        .generation_of = [g = generation](const std::string&) -> std::uint64_t { return g->load(); },
        .classify_origin = [](std::string_view url) { return permissions::classify_origin(url, k_app_url, {}); },
        .report = [r = reports](std::string_view line) { r->emplace_back(line); },
        .announce_document =
            [a = announcements](const PageRef& page, std::string token) {
              a->emplace_back(page.webview_label, page.generation, std::move(token));
            },
    };
    // By default the program's own table.
    if (!table) table = permissions::build_permission_table().value();
    bridge = std::make_unique<Bridge>(app, std::move(hooks), std::move(*table));
    EXPECT_TRUE(app.register_plugin(make_event_plugin()));
    EXPECT_TRUE(app.register_plugin(make_channel_plugin()));
  }

  app::AppHandle app;
  std::shared_ptr<ScriptLog> scripts;
  // The page generation every web view shows (the first committed document).
  std::shared_ptr<std::atomic<std::uint64_t>> generation;
  std::shared_ptr<std::map<std::string, std::string>> windows;
  std::shared_ptr<std::vector<std::string>> reports;
  // The documents announced: web view, generation, token.
  std::shared_ptr<std::vector<std::tuple<std::string, std::uint64_t, std::string>>> announcements;
  std::unique_ptr<Bridge> bridge;
};

// A scheme POST with the four bridge headers.
inline schemes::Request post(const std::string& command_path, const std::string& body = "{}",
                             std::string origin = k_local_page, std::string key = k_key) {
  schemes::Request request;
  request.method = "POST";
  request.uri = "ipc://localhost/" + command_path;
  request.headers = {{"Content-Type", "application/json"},
                     {"Origin", origin},
                     {"Shell-Invoke-Key", key},
                     {"Shell-Callback", "7"},
                     {"Shell-Error", "8"}};
  request.body = schemes::to_bytes(body);
  return request;
}

struct SchemeResult {
  bool answered = false;
  schemes::Answer answer;
  [[nodiscard]] std::string body() const { return {answer.body.begin(), answer.body.end()}; }
  [[nodiscard]] std::string header(std::string_view name) const {
    auto value = schemes::find_header(answer.headers, name);
    return value ? std::string(*value) : std::string("<none>");
  }
};

// Sends `request` through the scheme handler and waits for its answer. A
// handler that gives none drops its responder (the page's fetch would stay
// pending): that is seen as it happens, so "no answer" needs no time window.
// A responder neither answered nor dropped by the deadline fails the test.
inline SchemeResult send(Bridge& bridge, schemes::Request request, const std::string& webview = "main") {
  struct Wait {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<schemes::Answer> answer;
    bool dropped = false;
  };
  // Owned by the answer callback: goes with the responder's last copy.
  struct DropSignal {
    explicit DropSignal(std::shared_ptr<Wait> w) : wait(std::move(w)) {}
    DropSignal(const DropSignal&) = delete;
    DropSignal& operator=(const DropSignal&) = delete;
    ~DropSignal() {
      std::lock_guard lock(wait->mutex);
      wait->dropped = true;
      wait->cv.notify_all();
    }
    std::shared_ptr<Wait> wait;
  };
  auto wait = std::make_shared<Wait>();
  bridge.ipc_scheme_handler()(
      webview, std::move(request),
      schemes::Responder::with_callback([wait, signal = std::make_shared<DropSignal>(wait)](schemes::Answer a) {
        std::lock_guard lock(wait->mutex);
        wait->answer = std::move(a);
        wait->cv.notify_all();
      }));
  std::unique_lock lock(wait->mutex);
  if (!wait->cv.wait_for(lock, ostrel::test::k_deadline, [&] { return wait->answer || wait->dropped; }))
    ADD_FAILURE() << "the request was neither answered nor dropped";
  if (!wait->answer) return {};
  return {true, std::move(*wait->answer)};
}

}  // namespace ostrel::bridge::testing
