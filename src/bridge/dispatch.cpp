/*
 * Takes a bridge request from the key check to its answer. dispatch compares the invoke key, asks
 * the permission table, routes the command to a plugin group and lets that plugin answer through a
 * one-shot responder; a refusal past the key check is answered with an error. announce makes the
 * same key check before it passes on a document's token. answer_by_script turns a response into
 * script for the page, directly or through a Response channel.
 */
#include <fmt/format.h>
#include <sodium.h>

#include "bridge/answers.hpp"
#include "bridge/bridge_messages.hpp"
#include "bridge/dispatcher.hpp"
#include "core/diagnostic.hpp"
#include "core/page_contract.hpp"
#include "permissions/permissions_decision.hpp"

namespace ostrel::bridge {
namespace {

// The page's own texts are cut short: a page may send anything.
void note_refusal(const BridgeRequest& request, std::string_view webview_label, std::string_view reason) {
  diagnostic(LogLevel::Info, "refused bridge request {} from {} in web view {}: {}", excerpt(request.command, 200),
             excerpt(request.origin, 200), webview_label, reason);
}

}  // namespace

// In constant time for keys of one length, so the time taken tells a page
// nothing about how much of a guessed key was right.
bool same_key(std::string_view a, std::string_view b) {
  // sodium_memcmp reads the same number of bytes from both sides, so the sizes must match first; a
  // difference in length does show in the time.
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// listeners and queue are built from the member app, which works because app is declared before
// them.
Bridge::Dispatcher::Dispatcher(app::AppHandle handle, BridgeHooks bridge_hooks,
                               permissions::PermissionTable permission_table)
    : app(std::move(handle)),
      hooks(std::move(bridge_hooks)),
      table(std::move(permission_table)),
      listeners(listener_registry_of(app)),
      queue(channel_queue_of(app)) {
  // Channels that commands open later find this evaluator through evaluator_of, so they send
  // through the same hook as the bridge's own answers.
  app.state().manage(std::make_shared<ScriptEvaluator>(ScriptEvaluator{hooks.evaluate}));
}

PageRef Bridge::Dispatcher::current_page(const std::string& webview_label) const {
  return {webview_label, hooks.generation_of ? hooks.generation_of(webview_label) : 0};
}

void Bridge::Dispatcher::announce(const PageRef& page, std::string_view message) const {
  auto announcement = parse_document_announcement(message);
  if (!announcement) {
    diagnostic(LogLevel::Info, "refused a document announcement in web view {}: {}", page.webview_label,
               announcement.error().message);
    return;
  }
  if (!same_key(announcement->invoke_key, app.invoke_key())) {
    hooks.report(messages::k_wrong_invoke_key);
    diagnostic(LogLevel::Info, "refused a document announcement in web view {}: wrong invoke key", page.webview_label);
    return;
  }
  if (hooks.announce_document) hooks.announce_document(page, std::move(announcement->token));
}

void Bridge::Dispatcher::dispatch(const PageRef& page, const std::string& window_label, BridgeRequest request,
                                  AnswerFn answer) {
  const std::string& webview_label = page.webview_label;
  const permissions::OriginClass origin = hooks.classify_origin(request.origin);
  if (!same_key(request.invoke_key, app.invoke_key())) {
    hooks.report(messages::k_wrong_invoke_key);
    note_refusal(request, webview_label, "wrong invoke key");
    return;  // `answer` goes uncalled: the page gets no answer at all
  }

  bool granted = false;
  bool governed = false;
  {
    // The lock covers the table reads alone, so a slow command handler does not hold up the
    // permission checks of other requests.
    std::lock_guard lock(table_mutex);
    granted = permissions::command_allowed(table, request.command, window_label, webview_label, origin);
    governed = table.app_commands_governed;
  }

  const permissions::GroupDirectory groups{
      .is_registered = [this](std::string_view group) { return app.plugins().find(group) != nullptr; },
      // The group itself tells whether it knows the command when it is called.
      .knows_command = [](std::string_view, std::string_view) { return true; },
  };
  auto route = permissions::route_command(request.command, granted, governed, groups);
  if (!route) {
    note_refusal(request, webview_label, route.error().message);
    answer(app::invoke_error(route.error().message));
    return;
  }

  // Body and headers are moved out of the request here; its command and origin stay, since
  // note_refusal may still read them below.
  app::InvokeRequest invoke{
      .command = route->command,
      .body = std::move(request.body),
      .headers = std::move(request.headers),
      .webview_label = webview_label,
      .window_label = window_label,
      .page_generation = page.generation,
      .origin = origin.kind,
  };
  app::InvokeResponder responder(std::move(answer));
  bool known = false;
  bool found = false;
  try {
    // found says that the group exists, known that its plugin took the command. A plugin that
    // returns true has taken over the answer, so nothing more is sent here.
    found = app.plugins().with_locked(
        route->group, [&](app::Plugin& plugin) { known = plugin.handle_command(app, invoke, responder); });
  } catch (const std::exception& e) {
    // A throwing handler still answers its request (unless it already did:
    // the responder is one-shot).
    responder.respond(app::invoke_error(e.what()));
    return;
  }
  if (found && known) return;
  const auto message = found ? permissions::acl_messages::command_not_found(route->command)
                             : permissions::acl_messages::plugin_not_found(route->group);
  note_refusal(request, webview_label, message);
  responder.respond(app::invoke_error(message));
}

void Bridge::Dispatcher::answer_by_script(const PageRef& page, permissions::OriginClass::Kind origin,
                                          const std::string& command, app::InvokeResponse response,
                                          std::uint32_t callback, std::uint32_t error, bool channels_allowed) const {
  // The answer to a fetch must not go through a channel again: a 9000-byte JSON body would be
  // queued once more and the page told to fetch it, without end.
  channels_allowed = channels_allowed && command != page_contract::k_channel_fetch_command;
  const auto channel = [&] {
    return Channel(Channel::Kind::Response, callback,
                   ChannelSink{hooks.evaluate, queue, {page.webview_label, origin, page.generation}});
  };
  std::string script;
  if (const auto* failure = std::get_if<app::InvokeFailure>(&response)) {
    try {
      // A value that cannot be dumped still reaches the error callback, with the exception's text
      // in its place, so the page's call does not stay open.
      script = callback_script(error, strict_dump(failure->value));
    } catch (const nlohmann::json::exception& e) {
      script = callback_script(error, nlohmann::json(e.what()).dump());
    }
  } else if (auto* json_text = std::get_if<app::InvokeJson>(&response)) {
    // The first character tells objects and arrays from scalars. An array of 10000 bytes is queued
    // by the channel, while a string of that size is written straight into the script.
    const bool structured = json_text->text.starts_with('{') || json_text->text.starts_with('[');
    if (structured && channels_allowed) {
      channel().send_json(std::move(json_text->text));  // a large result is queued, not copied
      return;
    }
    script = callback_script(callback, json_text->text);
  } else {
    auto& bytes = std::get<app::InvokeBytes>(response).bytes;
    if (channels_allowed) {
      channel().send_bytes(std::move(bytes));
      return;
    }
    // Without channels the page gets a plain array of numbers, not the ArrayBuffer a channel would
    // deliver.
    script = callback_script(callback, json_byte_array(bytes));
  }
  hooks.evaluate(page, std::move(script));
}

}  // namespace ostrel::bridge
