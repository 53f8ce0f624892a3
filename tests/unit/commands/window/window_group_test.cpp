// The window and web view groups without a display: which commands they
// take, argument and label failures, and that answers come from the main
// loop after a worker prepared them.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/app_handle.hpp"
#include "commands/menu/group.hpp"
#include "commands/webview/group.hpp"
#include "commands/window/group.hpp"
#include "test_deadline.hpp"
#include "window/registry.hpp"

namespace ostrel::commands {
namespace {

using nlohmann::json;

struct Answer {
  std::mutex mutex;
  std::optional<app::InvokeResponse> response;
  std::thread::id thread;
};

class GroupTest : public ::testing::Test {
 protected:
  GroupTest() : app(std::make_shared<app::App>(std::make_shared<const config::ShellContext>(), "k", nullptr)) {
    app.loop().set_main_thread();
    registry = window::registry_of(app);
  }

  // Sends the command and runs the main loop until it is answered (within
  // the test deadline); the answer as the page would see it.
  json call(app::Plugin& group, const std::string& command, json body = json::object()) {
    app::InvokeRequest request;
    request.command = command;
    request.body = std::move(body);
    request.webview_label = "main";
    request.window_label = "main";
    auto answer = std::make_shared<Answer>();
    app::InvokeResponder responder([answer](app::InvokeResponse r) {
      std::lock_guard lock(answer->mutex);
      answer->response = std::move(r);
      answer->thread = std::this_thread::get_id();
    });
    EXPECT_TRUE(group.handle_command(app, request, responder)) << command;
    const auto deadline = std::chrono::steady_clock::now() + test::k_deadline;
    for (;;) {
      g_main_context_iteration(nullptr, FALSE);
      std::lock_guard lock(answer->mutex);
      if (answer->response) break;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << command << ": no answer";
        return nullptr;
      }
    }
    answered_on_main_thread = answer->thread == main_thread;
    const auto& response = *answer->response;
    if (const auto* ok = std::get_if<app::InvokeJson>(&response)) return json{{"ok", json::parse(ok->text)}};
    if (const auto* failure = std::get_if<app::InvokeFailure>(&response)) return json{{"error", failure->value}};
    return json{{"bytes", true}};
  }

  void add_webview(const std::string& label, const std::string& window_label) {
    auto entry = std::make_shared<window::WebViewEntry>();
    entry->label = label;
    entry->window_label = window_label;
    registry->add_webview(entry);
  }

  app::AppHandle app;
  std::shared_ptr<window::Registry> registry;
  const std::thread::id main_thread = std::this_thread::get_id();
  bool answered_on_main_thread = false;
};

TEST_F(GroupTest, GroupsTakeOnlyTheirOwnCommands) {
  auto window_group = make_window_plugin();
  auto webview_group = make_webview_plugin();
  EXPECT_EQ(window_group->name(), "window");
  EXPECT_EQ(webview_group->name(), "webview");
  // Drag regions come with the window group.
  ASSERT_EQ(window_group->page_scripts().size(), 1u);
  EXPECT_NE(window_group->page_scripts()[0].source.find("data-shell-drag-region"), std::string::npos);

  app::InvokeResponder unused;
  for (const char* command : {"set_title", "close", "start_dragging", "get_all_webviews", ""}) {
    app::InvokeRequest request;
    request.command = command;
    EXPECT_FALSE(window_group->handle_command(app, request, unused)) << command;
  }
  for (const char* command : {"internal_toggle_devtools", "set_webview_zoom", "title"}) {
    app::InvokeRequest request;
    request.command = command;
    EXPECT_FALSE(webview_group->handle_command(app, request, unused)) << command;
  }
}

TEST_F(GroupTest, WindowTargetFailures) {
  auto group = make_window_plugin();
  struct Case {
    const char* command;
    json body;
    json expected;
  };
  const std::vector<Case> cases{
      {"title", json{{"label", "nowhere"}}, json{{"error", "window not found"}}},
      // No window is registered, so the caller's own window is not found either.
      {"title", json::object(), json{{"error", "window not found"}}},
      {"get_all_windows", json{{"label", nullptr}}, json{{"error", "window not found"}}},
      {"title", json{{"label", 7}},
       json{{"error",
             "invalid args `label` for command `title`: "
             "invalid type: number, expected a string"}}},
      {"monitor_from_point", json{{"y", 1}},
       json{{"error",
             "invalid args `x` for command `monitor_from_point`: "
             "command monitor_from_point missing required key x"}}},
      {"monitor_from_point", json{{"x", "1"}, {"y", 1}},
       json{{"error",
             "invalid args `x` for command `monitor_from_point`: "
             "invalid type: string, expected a number"}}},
      {"monitor_from_point", json{{"x", 1}},
       json{{"error",
             "invalid args `y` for command `monitor_from_point`: "
             "command monitor_from_point missing required key y"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(*group, c.command, c.body), c.expected) << c.command << c.body;
    // Found out on the worker, which answers at once.
    EXPECT_FALSE(answered_on_main_thread) << c.command << c.body;
  }
}

TEST_F(GroupTest, WindowGoneBeforeTheMainThreadReadsIt) {
  // Registered, but with no GTK window behind it any more: the worker finds
  // the label, the main thread finds nothing to read.
  auto entry = std::make_shared<window::WindowEntry>();
  entry->label = "main";
  registry->add_window(entry);
  auto group = make_window_plugin();
  EXPECT_EQ(call(*group, "is_maximized"), (json{{"error", "window not found"}}));
  EXPECT_TRUE(answered_on_main_thread);
  EXPECT_EQ(call(*group, "internal_toggle_maximize", json{{"label", ""}}), (json{{"error", "window not found"}}));
  EXPECT_TRUE(answered_on_main_thread);
}

TEST_F(GroupTest, WebViewListAndLabels) {
  auto group = make_webview_plugin();
  EXPECT_EQ(call(*group, "get_all_webviews"), (json{{"ok", json::array()}}));

  add_webview("main", "main");
  add_webview("side", "tools");
  EXPECT_EQ(call(*group, "get_all_webviews"), json::parse(R"({"ok": [
      {"window_label": "main", "label": "main"},
      {"window_label": "tools", "label": "side"}]})"));
  EXPECT_TRUE(answered_on_main_thread);

  EXPECT_EQ(call(*group, "webview_size", json{{"label", "elsewhere"}}), (json{{"error", "webview not found"}}));
  // Known label without a view (it is being destroyed): not found on the main thread.
  EXPECT_EQ(call(*group, "webview_position", json{{"label", "side"}}), (json{{"error", "webview not found"}}));
  EXPECT_EQ(call(*group, "webview_size"), (json{{"error", "webview not found"}}));
}

// A group whose arguments are read on a worker answers a failure from that
// worker; by then the worker must hold no handle to the application, or a
// caller that drops its own handle on the answer leaves the worker as the
// last owner, whose runtime then has to join the worker itself (the process
// ends in std::terminate).
TEST(RuntimeGroupTasks, WorkerHoldsNoApplicationHandleWhenItAnswers) {
  struct Case {
    std::shared_ptr<app::Plugin> group;
    const char* command;
    json body;
  };
  const std::vector<Case> cases{
      {make_window_plugin(), "title", json{{"label", "nowhere"}}},
      {make_webview_plugin(), "webview_size", json{{"label", "nowhere"}}},
      {make_menu_plugin(), "popup", json{{"rid", 7}, {"kind", "Menu"}}},
      {make_menu_plugin(), "set_as_app_menu", json::object()},
  };
  for (const auto& c : cases) {
    auto shared = std::make_shared<app::App>(std::make_shared<const config::ShellContext>(), "k", nullptr);
    const std::weak_ptr<app::App> weak = shared;
    app::AppHandle handle(std::move(shared));
    auto owners = std::make_shared<std::promise<long>>();
    app::InvokeResponder responder([owners, weak](const app::InvokeResponse&) { owners->set_value(weak.use_count()); });
    app::InvokeRequest request;
    request.command = c.command;
    request.body = c.body;
    request.webview_label = "main";
    request.window_label = "main";
    ASSERT_TRUE(c.group->handle_command(handle, request, responder)) << c.command;
    auto answered = owners->get_future();
    ASSERT_EQ(answered.wait_for(test::k_deadline), std::future_status::ready) << c.command;
    EXPECT_EQ(answered.get(), 1) << c.command << ": owners of the application when the worker answered";
  }
}

}  // namespace
}  // namespace ostrel::commands
