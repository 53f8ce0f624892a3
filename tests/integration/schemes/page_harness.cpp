/*
 * Drives a real web view from the test's own thread, by iterating the default main context until a
 * condition holds or a deadline passes. Setup registers the test scheme on a private web context;
 * each request it receives is recorded, then handed to the route for its path. Page loads and
 * scripts report back through callbacks that set a flag the loop waits on. Routes come first, then
 * the page, then scripts, because a script needs an open view. Teardown runs the other way, and
 * the context goes last.
 */
#include "page_harness.hpp"

#include <gtk/gtk.h>

#include <chrono>

#include "schemes/request.hpp"

namespace ostrel::schemes::testing {

std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  // Bytes 0 to 255 hold their own index, but byte 256 gives (256 + 1) & 255 = 1 where byte 0 gives
  // 0, so a chunk misplaced by 256 bytes shows up.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i + (i >> 8)) & 255);
  return bytes;
}

bool spin_until(const std::function<bool()>& done, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The condition is tested before the clock, so one that already holds succeeds even with zero
  // seconds.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Wake at least every 10 ms so the deadline is seen without any event.
    GSource* tick = g_timeout_source_new(10);
    g_source_set_callback(
        tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(tick, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    // Another event may have ended the wait first; without this, unfired ticks would pile up on
    // the context.
    g_source_destroy(tick);
    g_source_unref(tick);
  }
  return true;
}

void spin_for(double seconds) {
  // The condition never holds, so running out of time is the normal end here.
  spin_until([] { return false; }, seconds);
}

void SchemePage::SetUp() {
  static const bool k_display = gtk_init_check(nullptr, nullptr);
  ASSERT_TRUE(k_display) << "no display (run under tests/support/xvfb.sh)";
  // The main loop is ours: the default context is held by this thread for the
  // whole test, as GTK's loop holds it in the shell.
  ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
  m_context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
  ASSERT_NE(m_context.get(), webkit_web_context_get_default());
  const bool registered = register_scheme(m_context.get(), m_registered, "test",
                                          [this](const std::string& label, Request request, Responder responder) {
                                            dispatch(label, std::move(request), std::move(responder));
                                          });
  ASSERT_TRUE(registered);
  route("/page", [](const std::string&, const Request&, Responder responder) {
    responder.respond(Answer{200, {{"Content-Type", "text/html"}}, to_bytes("<!doctype html><p>scheme test</p>")});
  });
}

void SchemePage::dispatch(const std::string& label, Request request, Responder responder) {
  // Recorded before routing, so requests answered with 404 are listed too, and a route may consume
  // its own copy.
  m_labels.push_back(label);
  m_requests.push_back(request);
  const auto path =
      request.uri.substr(0, request.uri.find_first_of("?#")).substr(std::string("test://localhost").size());
  const auto it = m_routes.find(path);
  if (it == m_routes.end()) {
    responder.respond(Answer{404, {{"Content-Type", "text/plain"}}, to_bytes("no route " + path)});
    return;
  }
  it->second(label, std::move(request), std::move(responder));
}

void SchemePage::open_page(const std::string& base_uri) {
  m_window = gtk_offscreen_window_new();
  m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(), nullptr));
  // The view owns this copy of the label and frees it with `g_free`; it is attached before any
  // load starts.
  g_object_set_data_full(G_OBJECT(m_view), k_webview_label_key, g_strdup(k_test_label), g_free);
  gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
  gtk_widget_show_all(m_window);
  bool finished = false;
  const auto handler =
      g_signal_connect(m_view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                         if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                       }),
                       &finished);
  if (base_uri.empty()) {
    webkit_web_view_load_uri(m_view, k_page_uri);
  } else {
    webkit_web_view_load_html(m_view, "<!doctype html><p>remote page</p>", base_uri.c_str());
  }
  ASSERT_TRUE(spin_until([&] { return finished; }, ostrel::test::k_deadline_seconds)) << "page did not load";
  g_signal_handler_disconnect(m_view, handler);
}

std::string SchemePage::run_js(const std::string& body, double seconds) {
  struct Outcome {
    bool done = false;
    std::string text;
  } outcome;
  // `pattern` is declared outside the inner function, so `body` can call it. The result is JSON
  // text: `return 1 + 1` gives 2, while a returned string keeps its quotes.
  const std::string wrapped =
      std::string(k_js_pattern) + "return JSON.stringify(await (async () => {" + body + "})());";
  webkit_web_view_call_async_javascript_function(
      m_view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto& out = *static_cast<Outcome*>(data);
        GError* raw = nullptr;
        auto value = GObjectPtr<JSCValue>::adopt(
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &raw));
        GErrorPtr error(raw);
        // A script that throws, or whose promise is rejected, arrives here as an error.
        if (error) {
          out.text = std::string("error: ") + error->message;
        } else {
          GCharPtr text(jsc_value_to_string(value.get()));
          out.text = text ? text.get() : "";
        }
        out.done = true;
      },
      &outcome);
  if (!spin_until([&] { return outcome.done; }, seconds)) {
    // The callback still points at `outcome`: keep the loop running until it
    // comes, which it does at the latest when the view goes.
    close_view();
    spin_until([&] { return outcome.done; }, 10);
    return "timeout";
  }
  return outcome.text;
}

// Safe to repeat, as after a script time-out followed by teardown: the window pointer is cleared
// as it is destroyed. The view is the window's child and goes with it, so its pointer is only
// reset.
void SchemePage::close_view() {
  if (m_window) gtk_widget_destroy(std::exchange(m_window, nullptr));
  m_view = nullptr;
}

void SchemePage::TearDown() {
  // Joining does not run the main loop, so a job must not wait for something only the loop can
  // deliver. Once all have ended, no worker can post more work behind the final spin.
  for (auto& worker : m_workers) worker.join();
  close_view();
  spin_for(0.1);  // let posted answers and releases run
  m_context.reset();
  g_main_context_release(g_main_context_default());
}

}  // namespace ostrel::schemes::testing
