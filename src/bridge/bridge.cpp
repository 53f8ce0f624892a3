/*
 * Connects web views to the command dispatcher over two routes: requests of the ipc scheme,
 * answered through their own responder, and script messages, answered by evaluating a script in
 * the page. Both routes look up the window that holds the web view, parse the input, note the
 * current page and then dispatch. The dispatcher is shared, and hooks supply the window and script
 * operations it needs. on_new_page must be told of page changes so that listeners and queued
 * scripts of earlier pages are dealt with.
 */
#include "bridge/bridge.hpp"

#include <cstdio>

#include "bridge/answers.hpp"
#include "bridge/bridge_messages.hpp"
#include "bridge/dispatcher.hpp"
#include "config/shell_config.hpp"
#include "core/diagnostic.hpp"
#include "core/page_contract.hpp"
#include "permissions/permissions_origin.hpp"
#include "window/main_window.hpp"
#include "window/registry.hpp"

namespace ostrel::bridge {

// Builds the hooks that act on the real windows. Each one that needs the application captures its
// own copy of the handle, so the hooks do not depend on the caller's reference.
BridgeHooks default_hooks(const app::AppHandle& app) {
  // Without a configured application URL, the asset origin takes its place.
  auto url = config::app_url(app.context().config);
  // Parsed here once: every request's origin is classified against it.
  auto app_url = Url::parse(url ? url->text() : std::string(page_contract::k_asset_origin));
  return BridgeHooks{
      .evaluate =
          [app](const PageRef& page, std::string script) {
            window::evaluate_script(app, page.webview_label, page.generation, std::move(script));
          },
      .window_of = [app](const std::string& label) -> std::optional<std::string> {
        auto registry = app.state().get<window::Registry>();
        if (!registry) return std::nullopt;
        auto entry = registry->webview(label);
        // An entry whose view is gone counts as no window, so callers refuse the request or drop
        // the message.
        if (!entry || !entry->view) return std::nullopt;
        return entry->window_label;
      },
      .generation_of = [app](const std::string& label) -> std::uint64_t {
        auto registry = app.state().get<window::Registry>();
        auto entry = registry ? registry->webview(label) : nullptr;
        // An unknown web view gets generation 0 instead of an error.
        return entry ? entry->generation.load() : 0;
      },
      // The application scheme registry is empty in this shell.
      .classify_origin = [app_url = std::move(app_url)](
                             std::string_view page_url) { return permissions::classify_origin(page_url, app_url, {}); },
      .report =
          [](std::string_view line) {
            // A string_view need not end in a null character, so the length is passed explicitly.
            std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
            std::fflush(stderr);
          },
      .announce_document =
          [app](const PageRef& page, std::string token) {
            window::announce_document(app, page.webview_label, page.generation, std::move(token));
          },
  };
}

Bridge::Bridge(const app::AppHandle& app) : Bridge(app, default_hooks(app)) {}

// Takes the permission table from the application's context; the constructor below accepts hooks
// and a table of the caller's choosing.
Bridge::Bridge(const app::AppHandle& app, BridgeHooks hooks)
    : Bridge(app, std::move(hooks), app.context().permissions) {}

Bridge::Bridge(app::AppHandle app, BridgeHooks hooks, permissions::PermissionTable table)
    : m_dispatcher(std::make_shared<Dispatcher>(std::move(app), std::move(hooks), std::move(table))) {}

schemes::Handler Bridge::ipc_scheme_handler() {
  // The handler holds a strong reference, so the dispatcher lives as long as the handler does,
  // even after the Bridge is destroyed.
  return [dispatcher = m_dispatcher](const std::string& webview_label, schemes::Request request,
                                     schemes::Responder responder) {
    // Answered before any window look-up or parsing, as a browser's preflight carries no command.
    if (request.method == "OPTIONS") {
      responder.respond(options_answer());
      return;
    }
    if (request.method != "POST") {
      diagnostic(LogLevel::Info, "refused a {} bridge request from web view {}", excerpt(request.method, 200),
                 webview_label);
      responder.respond(text_answer(405, messages::k_method_not_allowed));
      return;
    }
    auto window_label = dispatcher->hooks.window_of(webview_label);
    if (!window_label) {
      responder.respond(text_answer(500, messages::k_webview_gone));
      return;
    }
    // The request is moved from here, so the method checks have to come first.
    auto parsed = parse_scheme_request(std::move(request));
    if (!parsed) {
      diagnostic(LogLevel::Info, "refused bridge request from web view {}: {}", webview_label,
                 excerpt(parsed.error().message));
      responder.respond(text_answer(500, parsed.error().message));
      return;
    }
    // The scheme responder is move-only; the invoke responder is copied into
    // command tasks, so they share it.
    auto shared = std::make_shared<schemes::Responder>(std::move(responder));
    // The scheme answers the document that sent the request; the page is
    // still noted for the channels and listeners its command makes.
    dispatcher->dispatch(
        dispatcher->current_page(webview_label), *window_label, std::move(*parsed),
        [shared](app::InvokeResponse response) { shared->respond(invoke_answer(std::move(response))); });
  };
}

// Handles a message that has no responder. Success and failure both travel back as scripts aimed
// at the page noted below, and a message from a web view without a window is dropped silently.
void Bridge::on_script_message(const std::string& webview_label, const std::string& message,
                               const std::string& page_uri) {
  auto window_label = m_dispatcher->hooks.window_of(webview_label);
  if (!window_label) return;
  // Messages arrive in the order their documents sent them, before the next
  // document's commit: the document committed now is the sender.
  const PageRef page = m_dispatcher->current_page(webview_label);
  // An announcement is not a command, so it has to be recognised before the parser, which would
  // otherwise be handed it as a request.
  if (is_document_announcement(message)) {
    m_dispatcher->announce(page, message);
    return;
  }
  auto parsed = parse_script_message(message, page_uri);
  if (!parsed) {
    diagnostic(LogLevel::Info, "refused bridge message from web view {}: {}", webview_label,
               excerpt(parsed.error().message));
    // Dumping the message as a JSON string quotes and escapes it, so a quote or line break in it
    // cannot end the console.error argument early. Invalid UTF-8 is replaced instead of throwing.
    const auto text =
        nlohmann::json(parsed.error().message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    m_dispatcher->hooks.evaluate(page, "console.error(" + text + ")");
    return;
  }
  // These values are copied out now because the request is moved into dispatch below, while the
  // answer needs them later.
  const auto origin = m_dispatcher->hooks.classify_origin(parsed->request.origin).kind;
  const auto command = parsed->request.command;
  const auto callback = parsed->request.callback;
  const auto error = parsed->request.error;
  const bool channels = !parsed->custom_protocol_ipc_blocked;
  // The answer may come after the Bridge has gone. With a weak reference the pending callback does
  // not keep the dispatcher alive, and the answer is then dropped.
  std::weak_ptr<Dispatcher> weak = m_dispatcher;
  m_dispatcher->dispatch(page, *window_label, std::move(parsed->request),
                         [weak, page, origin, command, callback, error, channels](app::InvokeResponse response) {
                           if (auto dispatcher = weak.lock())
                             dispatcher->answer_by_script(page, origin, command, std::move(response), callback, error,
                                                          channels);
                         });
}

// Takes the generation of the page that is now current. Listeners are told of it first, then
// queued entries of this web view's earlier generations are dropped.
void Bridge::on_new_page(const std::string& webview_label, std::uint64_t generation) {
  m_dispatcher->listeners->new_page(webview_label, generation);
  m_dispatcher->queue->drop_pages_before(webview_label, generation);
}

void Bridge::attach_window(const std::string& window_label) {
  auto registry = window::registry_of(m_dispatcher->app);
  // The registry lives in managed state, which the dispatcher's handle keeps alive:
  // a weak reference avoids a cycle.
  std::weak_ptr<Dispatcher> weak = m_dispatcher;
  // The veto flag is passed on by reference, so the event handler can set it for the registry.
  // Once the dispatcher is gone the listener does nothing and leaves the flag as it was.
  registry->add_listener(window_label, [weak, window_label](const window::WindowEvent& event, bool& veto) {
    if (auto dispatcher = weak.lock())
      on_window_event(*dispatcher->listeners, dispatcher->hooks.evaluate, window_label, event, veto);
  });
}

}  // namespace ostrel::bridge
