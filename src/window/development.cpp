#include "window/development.hpp"

#include <fmt/format.h>
#include <gdk/gdkkeysyms.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/owners.hpp"
#include "core/url.hpp"

namespace ostrel::window {
namespace {

// Owned by the web view.
struct DevelopmentState {
  std::string page_origin;
  // The URI that the shell's unreachable page stands for while it is shown.
  std::string unreachable_uri;
};

// Ctrl+Shift+I opens the inspector; F5 and Ctrl+R reload (with Shift, past
// the cache). The page's own menu accelerators come first: GTK gives them
// the key before the web view sees it.
gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  auto* view = WEBKIT_WEB_VIEW(widget);
  auto* state = static_cast<DevelopmentState*>(data);
  const unsigned modifiers = event->state & static_cast<unsigned>(gtk_accelerator_get_default_mod_mask());
  const guint key = gdk_keyval_to_lower(event->keyval);
  constexpr unsigned k_ctrl = GDK_CONTROL_MASK;
  constexpr unsigned k_shift = GDK_SHIFT_MASK;
  const bool shift = (modifiers & k_shift) != 0;
  if (key == GDK_KEY_i && modifiers == (k_ctrl | k_shift)) {
    webkit_web_inspector_show(webkit_web_view_get_inspector(view));
    return TRUE;
  }
  const bool f5 = key == GDK_KEY_F5 && (modifiers & ~k_shift) == 0;
  const bool ctrl_r = key == GDK_KEY_r && (modifiers & k_ctrl) != 0 && (modifiers & ~(k_ctrl | k_shift)) == 0;
  if (!f5 && !ctrl_r) return FALSE;
  if (!state->unreachable_uri.empty()) {
    // Reloading the shell's own page would only show it again.
    webkit_web_view_load_uri(view, state->unreachable_uri.c_str());
  } else if (shift) {
    webkit_web_view_reload_bypass_cache(view);
  } else {
    webkit_web_view_reload(view);
  }
  return TRUE;
}

void on_console_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  GCharPtr text(jsc_value_to_string(webkit_javascript_result_get_js_value(result)));
  if (!text) return;
  const std::string line = console_line(text.get());
  if (line.empty()) return;
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

bool is_cancellation(const GError* error) {
  return error == nullptr || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
         error->domain == WEBKIT_DOWNLOAD_ERROR;
}

struct PendingPage {
  GObjectPtr<WebKitWebView> view;
  std::string html;
};

// A main-resource load of the page's own origin failed: the development
// server is not up (yet). The shell's page replaces WebKit's error page.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
  auto* state = static_cast<DevelopmentState*>(data);
  if (is_cancellation(error) || failing_uri == nullptr) return FALSE;
  auto failing = Url::parse(failing_uri);
  if (!failing || failing->origin() != state->page_origin) return FALSE;
  state->unreachable_uri = failing_uri;
  // WebKit is still inside its handling of the failure: the page is loaded
  // from the loop.
  auto* pending =
      new PendingPage{GObjectPtr<WebKitWebView>::ref(view), unreachable_page_html(failing_uri, error->message)};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* page = static_cast<PendingPage*>(p);
        webkit_web_view_load_html(page->view.get(), page->html.c_str(), nullptr);
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer p) { delete static_cast<PendingPage*>(p); });
  return TRUE;
}

void on_development_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* state = static_cast<DevelopmentState*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  // The shell's page commits as about:blank; anything else is a page again.
  if (uri == nullptr || std::string_view(uri) != "about:blank") state->unreachable_uri.clear();
}

void escape_controls(std::string_view text, std::string& out, std::string_view indent) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += '\n';
      out += indent;
    } else if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
      out += fmt::format("\\x{:02x}", byte);
    } else {
      out += c;
    }
  }
}

}  // namespace

std::string console_line(std::string_view message) {
  const auto record = nlohmann::json::parse(message, nullptr, false);
  if (!record.is_object()) return {};
  const auto field = [&](const char* key) -> std::string {
    auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string level = field("level");
  if (level.empty()) return {};
  std::string line = "console.";
  escape_controls(level, line, "");
  if (const std::string source = field("source"); !source.empty()) {
    line += ' ';
    escape_controls(source, line, "");
  }
  line += ": ";
  escape_controls(field("text"), line, "  ");
  line += '\n';
  return line;
}

std::string unreachable_page_html(const std::string& uri, const std::string& reason) {
  GCharPtr shown(g_markup_escape_text(uri.c_str(), static_cast<gssize>(uri.size())));
  GCharPtr why(g_markup_escape_text(reason.c_str(), static_cast<gssize>(reason.size())));
  // Any answer, even an error status, means the server is up; a refused
  // connection rejects the fetch. The page then loads the URI itself.
  return fmt::format(
      "<!doctype html><html><head><meta charset='utf-8'><title>Waiting for the development server</title></head>"
      "<body style='font-family: sans-serif; margin: 3em'>"
      "<p>Waiting for the development server at <code id='uri' data-uri=\"{0}\">{0}</code></p>"
      "<p style='color: #666'>{1}. Trying again every second; F5 tries at once.</p>"
      "<script>(function () {{"
      "const uri = document.getElementById('uri').dataset.uri;"
      "const attempt = () => fetch(uri, {{ method: 'HEAD', mode: 'no-cors', cache: 'no-store' }})"
      ".then(() => location.replace(uri), () => setTimeout(attempt, 1000));"
      "setTimeout(attempt, 1000);"
      "}})()</script></body></html>",
      shown.get(), why.get());
}

void attach_development_tools(WebKitWebView* view, WebKitUserContentManager* manager, const DevelopmentTools& tools,
                              const std::string& page_url) {
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
  auto page = Url::parse(page_url);
  auto* state = new DevelopmentState{page ? page->origin() : page_url, {}};
  g_object_set_data_full(G_OBJECT(view), "ostrel-development-state", state,
                         [](gpointer p) { delete static_cast<DevelopmentState*>(p); });
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), state);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), state);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_development_load_changed), state);
  webkit_user_content_manager_register_script_message_handler(manager, tools.console_handler.c_str());
  g_signal_connect(manager, ("script-message-received::" + tools.console_handler).c_str(),
                   G_CALLBACK(on_console_message), nullptr);
}

}  // namespace ostrel::window
