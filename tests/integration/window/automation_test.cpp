// A web view on a web context that allows automation: a WebDriver session
// started while the view lives is told the product's name and gets the view;
// once the page closed the view (window.close() destroys it), neither a new
// session nor a session already running reaches the view any more, although
// the web context lives on for the whole process.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/app_handle.hpp"
#include "config/shell_context.hpp"
#include "core/owners.hpp"
#include "page_harness.hpp"
#include "window/registry.hpp"
#include "window/webview.hpp"

namespace ostrel::window {
namespace {

using schemes::testing::spin_until;

class Automation : public ::testing::Test {
 protected:
  void SetUp() override {
    // Read when the store makes its first web context.
    ASSERT_EQ(setenv("SHELL_WEBVIEW_AUTOMATION", "true", 1), 0);
    static const bool k_display = gtk_init_check(nullptr, nullptr);
    ASSERT_TRUE(k_display) << "no display (run under xvfb-run)";
    ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
    // A handler handed a freed web view trips GObject's instance checks
    // before anything else shows it (GLib is not instrumented): make them
    // end the test.
    g_log_set_fatal_mask("GLib-GObject", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL));
    auto context = config::build_shell_context();
    ASSERT_TRUE(context) << context.error().message;
    m_app.emplace(std::make_shared<app::App>(std::make_shared<const config::ShellContext>(std::move(*context)), "k",
                                             g_main_context_default()));
    m_app->loop().set_main_thread();

    m_window = gtk_offscreen_window_new();
    m_entry.label = "main";
    m_entry.window = GTK_WINDOW(m_window);
    m_entry.box = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_entry.box));
    gtk_widget_show_all(m_window);
    WebViewServices services;
    services.asset_lookup = [](std::string_view) { return std::nullopt; };
    services.ipc_handler = [](const std::string&, const schemes::Request&, schemes::Responder) {};
    ASSERT_TRUE(create_webview(*m_app, m_entry, "about:blank", std::nullopt, services));
    auto entry = registry_of(*m_app)->webview("main");
    ASSERT_TRUE(entry && entry->view);
    m_view = entry->view;
    m_context = GObjectPtr<WebKitWebContext>::ref(webkit_web_view_get_context(m_view));
    ASSERT_TRUE(webkit_web_context_is_automation_allowed(m_context.get()));
  }

  void TearDown() override {
    if (m_window) gtk_widget_destroy(m_window);
    m_context.reset();
    g_main_context_release(g_main_context_default());
  }

  // What WebKitGTK does when a WebDriver client connects.
  GObjectPtr<WebKitAutomationSession> start_session() {
    auto session = GObjectPtr<WebKitAutomationSession>::adopt(
        WEBKIT_AUTOMATION_SESSION(g_object_new(WEBKIT_TYPE_AUTOMATION_SESSION, "id", "session-under-test", nullptr)));
    g_signal_emit_by_name(m_context.get(), "automation-started", session.get());
    return session;
  }

  // What the session does when the client asks for a browsing context.
  static WebKitWebView* view_for(WebKitAutomationSession* session) {
    WebKitWebView* view = nullptr;
    g_signal_emit_by_name(session, "create-web-view", &view);
    return view;
  }

  // Destroys the web view as its "close" handler does, and waits until it is
  // freed.
  void close_view() {
    bool freed = false;
    g_object_weak_ref(
        G_OBJECT(m_view), [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; }, &freed);
    gtk_widget_destroy(GTK_WIDGET(std::exchange(m_view, nullptr)));
    ASSERT_TRUE(spin_until([&] { return freed; }, 60)) << "the web view was not freed";
    EXPECT_FALSE(registry_of(*m_app)->webview("main"));
  }

  std::optional<app::AppHandle> m_app;
  WindowEntry m_entry;
  GtkWidget* m_window = nullptr;
  WebKitWebView* m_view = nullptr;
  GObjectPtr<WebKitWebContext> m_context;
};

TEST_F(Automation, SessionOfALiveViewIsToldTheProductAndGetsTheView) {
  auto session = start_session();
  auto* info = webkit_automation_session_get_application_info(session.get());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(std::string(webkit_application_info_get_name(info)), m_app->context().package_info.package_name);
  EXPECT_EQ(view_for(session.get()), m_view);
}

TEST_F(Automation, SessionStartedAfterThePageClosedItsViewLeavesItAlone) {
  close_view();
  auto session = start_session();
  EXPECT_EQ(webkit_automation_session_get_application_info(session.get()), nullptr);
  EXPECT_EQ(view_for(session.get()), nullptr);
}

TEST_F(Automation, SessionRunningWhenThePageClosedItsViewGetsNoView) {
  auto session = start_session();
  close_view();
  EXPECT_EQ(view_for(session.get()), nullptr);
}

}  // namespace
}  // namespace ostrel::window
