/*
 * Drives a real WebKitGTK view from a gtest fixture, on the default main loop. SetUp makes the
 * context, whose ipc scheme records and answers requests, and the content manager that holds the
 * scripts; open_page builds the view from both, and run_js needs that view. Pages, scheme requests
 * and script results all arrive through callbacks, which run while spin_until turns the loop, so a
 * test has to spin before it looks at what was recorded. TearDown closes the window before it lets
 * go of the manager and the context.
 */
#include "webkit_page.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <utility>

#include "js/bridge_scripts.hpp"
#include "schemes/scheme.hpp"

namespace ostrel::js::testing {
namespace {

// What the web view layer defines before the bridge scripts run.
constexpr const char* k_window_ipc_script =
    "Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: (x) => "
    "window.webkit.messageHandlers['ipc'].postMessage(x) }) })";

// Top frame only, so an iframe in a test page gets none of the scripts. The two null lists mean
// that no URL is filtered out. The manager holds its own reference to the script, so the one made
// here is dropped.
void add_script(WebKitUserContentManager* content, const std::string& source) {
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// A page from k_page_origin is cross-origin to ipc:, so the engine fails its fetch without the
// first header, and hides Shell-Response from the script without the second.
schemes::Headers cross_origin_headers() {
  return {{"Access-Control-Allow-Origin", "*"}, {"Access-Control-Expose-Headers", "Shell-Response"}};
}

}  // namespace

schemes::Answer answer(const std::string& shell_response, const std::string& content_type, const std::string& body) {
  schemes::Answer out{200, cross_origin_headers(), {body.begin(), body.end()}};
  out.headers.emplace_back("Content-Type", content_type);
  // An empty value leaves the header out altogether, which lets a test answer without any
  // Shell-Response.
  if (!shell_response.empty()) out.headers.emplace_back("Shell-Response", shell_response);
  return out;
}

// Tests `done` before the clock, so a condition that already holds gives true even with 0 seconds.
// A condition that never holds makes this a plain wait, as TearDown uses it.
bool BridgePage::spin_until(const std::function<bool()>& done, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Wake at least every 10 ms so that the deadline is seen without events.
    GSource* tick = g_timeout_source_new(10);
    g_source_set_callback(
        tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(tick, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    // When another event ended the iteration, the tick has not fired and is still attached;
    // without this, each turn would leave one more timer in the loop.
    g_source_destroy(tick);
    g_source_unref(tick);
  }
  return true;
}

void BridgePage::SetUp() {
  // Static, so GTK is initialised once per process and later tests reuse the result.
  static const bool k_display = gtk_init_check(nullptr, nullptr);
  ASSERT_TRUE(k_display) << "no display (run under tests/support/xvfb.sh)";
  m_context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
  const bool registered = schemes::register_scheme(
      m_context.get(), m_registered, "ipc",
      [this](const std::string&, const schemes::Request& request, schemes::Responder responder) {
        // The custom headers of a bridge request make the engine ask with OPTIONS first. That is
        // answered here and not recorded, so m_posts counts the requests themselves.
        if (request.method == "OPTIONS") {
          schemes::Answer preflight{200, cross_origin_headers(), {}};
          preflight.headers.emplace_back("Access-Control-Allow-Headers", "*");
          responder.respond(std::move(preflight));
          return;
        }
        m_posts.push_back(request);
        // m_answer is looked up per request, so a test may set it any time before the page sends.
        // Left empty, each command succeeds with null.
        responder.respond(m_answer ? m_answer(request) : answer("ok", "application/json", "null"));
      });
  ASSERT_TRUE(registered);

  m_content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler(m_content.get(), "ipc");
  g_signal_connect(m_content.get(), "script-message-received::ipc",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
                     GCharPtr text(jsc_value_to_string(webkit_javascript_result_get_js_value(result)));
                     const std::string message = text ? text.get() : "";
                     // The prefix is compared as raw text, so an announcement is recognised only
                     // with that key first and no space before the colon.
                     auto* page = static_cast<BridgePage*>(self);
                     (message.starts_with(R"({"__SHELL_DOCUMENT__":)") ? page->m_announcements : page->m_messages)
                         .push_back(message);
                   }),
                   this);
  // User scripts run in the order they are added: window.ipc first, then the bridge, then the
  // groups.
  add_script(m_content.get(), k_window_ipc_script);
  BridgeScriptValues values;
  values.invoke_key = k_invoke_key;
  for (const GeneratedScript& script : bridge_init_scripts(values)) add_script(m_content.get(), script.source);
  for (const GeneratedScript& script : {path_group_script(), event_group_script(), window_group_script()}) {
    add_script(m_content.get(), script.source);
  }
}

void BridgePage::open_page(const std::string& body) {
  m_window = gtk_offscreen_window_new();
  // Context and content manager can be given only at construction, hence g_object_new with
  // properties. The container takes over the view's floating reference, so m_view is borrowed and
  // ends with m_window.
  m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(), "user-content-manager",
                                        m_content.get(), nullptr));
  gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
  gtk_widget_show_all(m_window);
  bool finished = false;
  const gulong handler =
      g_signal_connect(m_view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                         if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                       }),
                       &finished);
  const std::string html = "<!doctype html><html><body>" + body + "</body></html>";
  // The base URI gives the page its origin; the HTML itself comes from the string.
  webkit_web_view_load_html(m_view, html.c_str(), (std::string(k_page_origin) + "/index.html").c_str());
  ASSERT_TRUE(spin_until([&] { return finished; })) << "page did not load";
  g_signal_handler_disconnect(m_view, handler);
}

std::string BridgePage::run_js(const std::string& body, double seconds) {
  struct Outcome {
    bool done = false;
    std::string text;
  };
  // Shared with the callback, which may come after a time-out.
  auto* outcome = new Outcome;
  // The result is JSON text, so a returned string keeps its quotes: `return 'done'` gives "done"
  // with them. `body` must not end in a // comment, as the closing braces follow on the same line.
  const std::string wrapped = "return JSON.stringify(await (async () => {" + body + "})());";
  webkit_web_view_call_async_javascript_function(
      m_view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GError* raw = nullptr;
        auto value = GObjectPtr<JSCValue>::adopt(
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &raw));
        GErrorPtr error(raw);
        GCharPtr text(value ? jsc_value_to_string(value.get()) : nullptr);
        // A script that throws or rejects arrives as a GError and not as a value.
        out->text = error ? std::string("error: ") + error->message : (text ? text.get() : "");
        out->done = true;
      },
      outcome);
  if (!spin_until([&] { return outcome->done; }, seconds)) {
    // Closing the view makes the evaluation finish, so the callback runs;
    // should it still not come, `outcome` leaks rather than dangles.
    if (m_window) gtk_widget_destroy(std::exchange(m_window, nullptr));
    // The view went with its window, so after a time-out the test needs open_page again before
    // another run_js.
    m_view = nullptr;
    if (spin_until([&] { return outcome->done; }, 10)) delete outcome;
    return "timeout";
  }
  std::string text = std::move(outcome->text);
  delete outcome;
  return text;
}

void BridgePage::TearDown() {
  // The window is already null if run_js closed it on a time-out, so it is not destroyed twice.
  if (m_window) gtk_widget_destroy(std::exchange(m_window, nullptr));
  m_view = nullptr;
  spin_until([] { return false; }, 0.1);  // let late answers and releases run
  m_content.reset();
  m_context.reset();
}

}  // namespace ostrel::js::testing
