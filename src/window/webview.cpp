#include "window/webview.hpp"

#include <fmt/core.h>

#include "core/diagnostic.hpp"
#include "core/error.hpp"
#include "core/owners.hpp"
#include "core/page_contract.hpp"
#include "core/url.hpp"
#include "window/mouse_buttons.hpp"
#include "window/renderer_restarts.hpp"
#include "window/web_context_store.hpp"

namespace ostrel::window {
namespace {

// Per-web-view state shared by the signal handlers; owned by the WebKitWebView.
struct ViewState {
  app::AppHandle app;
  std::string label;
  std::function<void(const std::string&, const std::string&, const std::string&)> on_script_message;
  std::function<void(const std::string&, std::uint64_t)> on_new_page;
  std::string page_url;  // the page the web view was made for
  RendererRestarts restarts;
  bool back_held = false;
  bool forward_held = false;
  int click_count = 1;
};

std::string current_uri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

gboolean on_nav_button(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  if (event->button != 8 && event->button != 9) return FALSE;  // left to WebKitGTK
  auto* state = static_cast<ViewState*>(data);
  const bool press = event->type != GDK_BUTTON_RELEASE;
  bool& held = event->button == 8 ? state->back_held : state->forward_held;
  if (press) {
    held = true;
    state->click_count = event->type == GDK_3BUTTON_PRESS ? 3 : event->type == GDK_2BUTTON_PRESS ? 2 : 1;
  } else {
    held = false;
  }
  // A double click arrives as a second press followed by a 2BUTTON press;
  // only the plain press and release become DOM events.
  if (event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS) return TRUE;
  const unsigned state_bits = event->state;
  NavButtonEvent nav{.press = press,
                     .gtk_button = event->button,
                     .x = event->x,
                     .y = event->y,
                     .buttons = dom_buttons_mask(state_bits, state->back_held, state->forward_held),
                     .detail = state->click_count,
                     .ctrl = (state_bits & GDK_CONTROL_MASK) != 0,
                     .meta = (state_bits & GDK_SUPER_MASK) != 0,
                     .shift = (state_bits & GDK_SHIFT_MASK) != 0,
                     .alt = (state_bits & GDK_MOD1_MASK) != 0};
  run_script(WEBKIT_WEB_VIEW(widget), nav_button_script(nav));
  return TRUE;
}

// The web view's document is replaced (or gone with its web process): count
// the new generation and let the page bridge forget the old document.
void next_generation(ViewState* state, WebViewEntry& entry) {
  const std::uint64_t generation = entry.generation.fetch_add(1) + 1;
  entry.documents.new_document(generation);
  if (state->on_new_page) state->on_new_page(state->label, generation);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* state = static_cast<ViewState*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    if (auto entry = registry_of(state->app)->webview(state->label)) {
      entry->committed_uri = current_uri(view);
      next_generation(state, *entry);
    }
  }
  if (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED) return;
  const auto kind = event == WEBKIT_LOAD_COMMITTED ? app::PageLoad::Started : app::PageLoad::Finished;
  const auto uri = current_uri(view);
  state->app.plugins().for_each([&](app::Plugin& p) { p.on_page_load(state->label, kind, uri); });
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* state = static_cast<ViewState*>(data);
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  bool allowed = true;
  // A URI that does not parse is allowed; otherwise the first refusal of a plug-in refuses.
  if (uri && g_uri_is_valid(uri, G_URI_FLAGS_NONE, nullptr)) {
    state->app.plugins().for_each([&](app::Plugin& p) {
      if (allowed && !p.on_navigation(state->label, uri)) allowed = false;
    });
  }
  if (allowed) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void on_close(WebKitWebView* view, gpointer) {
  // The page closed itself: only the web view goes; the window stays, empty.
  gtk_widget_destroy(GTK_WIDGET(view));
}

void on_view_destroy(GtkWidget*, gpointer data) {
  auto* state = static_cast<ViewState*>(data);
  if (auto entry = registry_of(state->app)->webview(state->label)) entry->view = nullptr;
  registry_of(state->app)->remove_webview(state->label);
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* state = static_cast<ViewState*>(data);
  if (!state->on_script_message) return;
  auto entry = registry_of(state->app)->webview(state->label);
  if (!entry || !entry->view) return;
  GCharPtr text(jsc_value_to_string(webkit_javascript_result_get_js_value(result)));
  try {
    // The document that sent the message is the committed one. The web
    // view's URI can name a navigation's target before that commits (for a
    // load the program starts), while the old document still runs.
    state->on_script_message(state->label, text ? text.get() : "", entry->committed_uri);
  } catch (...) {
    // Nothing may cross back into WebKitGTK.
  }
}

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "was terminated by the shell";
  }
  return "ended";
}

// WebKitGTK leaves the last picture of the page in place and nothing in it
// answers: load the page again, or after repeated ends the shell's own page.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* state = static_cast<ViewState*>(data);
  auto entry = registry_of(state->app)->webview(state->label);
  if (!entry) return;
  diagnostic(LogLevel::Warn, "the web process of web view {} {}", state->label, termination_reason(reason));
  // The dead document's listeners, queued data and pending answers go now;
  // nothing waits for the reload to commit.
  next_generation(state, *entry);
  const auto action = state->restarts.on_terminated(RendererRestarts::Clock::now());
  const std::string& committed = entry->committed_uri;
  const std::string retry = committed.empty() || committed == "about:blank" ? state->page_url : committed;
  // WebKitGTK is still inside its own handling of the end; the new load
  // starts from the loop.
  auto app = state->app;
  app.loop().post([app, label = state->label, action, retry] {
    auto live = registry_of(app)->webview(label);
    if (!live || !live->view) return;
    if (action == RendererRestarts::Action::ShowStoppedPage) {
      diagnostic(LogLevel::Warn, "web view {} shows the stopped page", label);
      webkit_web_view_load_html(live->view, stopped_page_html(retry).c_str(), nullptr);
    } else {
      webkit_web_view_load_uri(live->view, retry.c_str());
    }
  });
}

// Only undecorated, resizable, unmaximised windows get a border for resizing.
gboolean on_border_press(GtkWidget* widget, GdkEventButton* event, gpointer) {
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
  auto* top = GTK_WINDOW(gtk_widget_get_toplevel(widget));
  if (gtk_window_get_decorated(top) || !gtk_window_get_resizable(top) || gtk_window_is_maximized(top)) return FALSE;
  int w = 0, h = 0;
  gtk_window_get_size(top, &w, &h);
  const double border = 5.0 * gtk_widget_get_scale_factor(widget);
  int wx = 0, wy = 0;
  gtk_widget_translate_coordinates(widget, GTK_WIDGET(top), static_cast<int>(event->x), static_cast<int>(event->y), &wx,
                                   &wy);
  const bool left = wx < border, right = wx >= w - border, top_edge = wy < border, bottom = wy >= h - border;
  GdkWindowEdge edge;
  if (top_edge && left) edge = GDK_WINDOW_EDGE_NORTH_WEST;
  else if (top_edge && right) edge = GDK_WINDOW_EDGE_NORTH_EAST;
  else if (bottom && left) edge = GDK_WINDOW_EDGE_SOUTH_WEST;
  else if (bottom && right) edge = GDK_WINDOW_EDGE_SOUTH_EAST;
  else if (top_edge) edge = GDK_WINDOW_EDGE_NORTH;
  else if (bottom) edge = GDK_WINDOW_EDGE_SOUTH;
  else if (left) edge = GDK_WINDOW_EDGE_WEST;
  else if (right) edge = GDK_WINDOW_EDGE_EAST;
  else return FALSE;
  gdk_window_begin_resize_drag(gtk_widget_get_window(GTK_WIDGET(top)), edge, static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  auto* state = static_cast<ViewState*>(g_object_get_data(G_OBJECT(view), "ostrel-view-state"));
  const auto& version = state->app.context().package_info.version;
  auto* info = webkit_application_info_new();
  // WebDriver clients match this name against the browserName they ask for.
  webkit_application_info_set_name(info, state->app.context().package_info.package_name.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(version.major), static_cast<guint64>(version.minor),
                                      static_cast<guint64>(version.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The session outlives the web view when the page closes itself: the
  // handler goes with the view.
  g_signal_connect_object(session, "create-web-view", G_CALLBACK(on_automation_create_view), view, G_CONNECT_DEFAULT);
}

}  // namespace

const std::string& ipc_object_script() {
  static const std::string k_script = fmt::format(
      "Object.defineProperty(window, '{}', {{ value: Object.freeze({{ postMessage: function(x) {{ "
      "window.webkit.messageHandlers['{}'].postMessage(x) }} }}) }})",
      page_contract::k_ipc_global, page_contract::k_message_handler);
  return k_script;
}

namespace {

void add_user_script(WebKitUserContentManager* manager, const app::PageScript& script) {
  auto* user_script = webkit_user_script_new(
      script.source.c_str(),
      script.all_frames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, user_script);
  webkit_user_script_unref(user_script);
}

}  // namespace

void run_script(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

Result<void> create_webview(const app::AppHandle& app, WindowEntry& window, const std::string& url,
                            const std::optional<std::string>& data_directory, const WebViewServices& services) {
  auto contexts = app.state().get_or_create<WebContextStore>();
  const std::string label = window.label;  // the web view shares its window's label
  auto acquired = OSTREL_TRY(contexts->acquire(data_directory, label, *app.state().get_or_create<WebProcessSandbox>()));
  WebContextEntry& context_entry = *acquired;
  WebKitWebContext* context = context_entry.context.get();

  auto* manager = webkit_user_content_manager_new();
  auto* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, "web-context",
                                            context, "is-controlled-by-automation", context_entry.automation,
                                            "website-policies", policies, nullptr));
  g_object_unref(policies);
  if (!view) {
    g_object_unref(manager);
    return fail("failed to create the web view");
  }

  if (auto* im = webkit_web_view_get_input_method_context(view))
    webkit_input_method_context_set_enable_preedit(im, FALSE);
    // Deprecated in favour of CSS, but still what keeps GTK's scrollbar theme out of pages.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  webkit_web_context_set_use_system_appearance_for_scrollbars(context, FALSE);
#pragma GCC diagnostic pop
  auto* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, TRUE);
  webkit_settings_set_user_agent(settings, nullptr);
  if (services.development) attach_development_tools(view, manager, *services.development, url);

  auto* state = new ViewState{app, label, services.on_script_message, services.on_new_page, url, {}};
  g_object_set_data_full(G_OBJECT(view), "ostrel-view-state", state,
                         [](gpointer p) { delete static_cast<ViewState*>(p); });

  g_signal_connect(view, "close", G_CALLBACK(on_close), nullptr);
  g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroy), state);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_nav_button), state);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_nav_button), state);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), state);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), state);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), state);

  const std::string handler(page_contract::k_message_handler);
  webkit_user_content_manager_register_script_message_handler(manager, handler.c_str());
  g_signal_connect(manager, ("script-message-received::" + handler).c_str(), G_CALLBACK(on_script_message), state);

  // The context is shared and kept for the process; the handler goes with the view.
  if (context_entry.automation)
    g_signal_connect_object(context, "automation-started", G_CALLBACK(on_automation_started), view, G_CONNECT_DEFAULT);

  gtk_box_pack_start(window.box, GTK_WIDGET(view), TRUE, TRUE, 0);
  g_object_set_data_full(G_OBJECT(view), "webview_id", g_strdup(label.c_str()), g_free);

  add_user_script(manager, {ipc_object_script(), false});
  for (const auto& script : services.init_scripts) add_user_script(manager, script);
  if (services.development) add_user_script(manager, services.development->console_script);
  g_object_unref(manager);  // the web view holds it

  auto entry = std::make_shared<WebViewEntry>();
  entry->label = label;
  entry->window_label = window.label;
  entry->view = view;
  entry->data_directory = data_directory;
  registry_of(app)->add_webview(entry);

  const auto page = Url::parse(url);
  schemes::register_scheme(context, context_entry.schemes, std::string(page_contract::k_asset_scheme),
                           schemes::asset_handler(services.asset_lookup, page ? page->origin() : url));
  schemes::register_scheme(context, context_entry.schemes, std::string(page_contract::k_ipc_scheme),
                           services.ipc_handler);

  webkit_web_view_load_uri(view, url.c_str());
  gtk_widget_show_all(GTK_WIDGET(view));
  gtk_widget_grab_focus(GTK_WIDGET(view));
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_border_press), nullptr);

  app.plugins().for_each([&](app::Plugin& p) { p.on_webview_created(label); });
  return {};
}

}  // namespace ostrel::window
