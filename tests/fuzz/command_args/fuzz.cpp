// Command argument reading of every group, as the bridge calls the groups.
// Each call is a "GROUP COMMAND" line and a body line, JSON when it parses
// and raw bytes otherwise. The path, app, image, resources, event,
// window, web view and menu groups are called through their handlers
// (without a display, so no window exists); each must answer, and within
// five seconds. The menu commands that show menus need a display, so for them
// and for every menu input the menu argument readers are also called
// directly, with the same argument names. "channel" sends over a page
// channel and fetches from the channel data queue.
#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/app_handle.hpp"
#include "bridge/args.hpp"
#include "bridge/channel.hpp"
#include "bridge/ipc_request.hpp"
#include "bridge/plugins.hpp"
#include "commands/app/group.hpp"
#include "commands/image/arg.hpp"
#include "commands/image/group.hpp"
#include "commands/menu/accelerator.hpp"
#include "commands/menu/group.hpp"
#include "commands/menu/payload.hpp"
#include "commands/path/group.hpp"
#include "commands/resources/group.hpp"
#include "commands/webview/group.hpp"
#include "commands/window/group.hpp"
#include "config/shell_context.hpp"
#include "core/page_contract.hpp"
#include "support/fuzz_input.hpp"

using namespace ostrel;
using nlohmann::json;

namespace {

struct Answer {
  std::mutex mutex;
  std::condition_variable done;
  bool given = false;
};

std::shared_ptr<const config::ShellContext> make_context() {
  auto context = std::make_shared<config::ShellContext>();
  context->config.identifier = "com.example.fuzz";
  context->package_info.name = "Fuzz";
  return context;
}

// Calls one group the way the bridge does and waits for its answer, running
// the main loop meanwhile for the groups that answer from there.
void call(app::Plugin& group, const app::AppHandle& app, std::string command, app::InvokeBody body) {
  app::InvokeRequest request;
  request.command = std::move(command);
  request.body = std::move(body);
  request.webview_label = "main";
  request.window_label = "main";
  auto answer = std::make_shared<Answer>();
  app::InvokeResponder responder([answer](const app::InvokeResponse&) {
    std::lock_guard lock(answer->mutex);
    answer->given = true;
    answer->done.notify_all();
  });
  if (!group.handle_command(app, request, responder)) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::unique_lock lock(answer->mutex);
    if (answer->given) break;
    OSTREL_FUZZ_CHECK(std::chrono::steady_clock::now() < deadline);  // every request is answered
    answer->done.wait_for(lock, std::chrono::milliseconds(1));
  }
}

// The menu group's arguments, read by name as its commands read them.
void read_menu_arguments(const app::InvokeBody& body) {
  app::InvokeRequest request;
  request.command = "new";
  request.body = body;
  const bridge::Args args(request);
  if (auto kind = args.required<commands::MenuKind>("kind"); kind) {
    if (const auto* object = std::get_if<json>(&body); object && object->is_object() && object->contains("options"))
      (void)commands::read_new_options(*kind, object->at("options"));
  }
  (void)args.required<std::vector<commands::ItemPayload>>("items");
  (void)args.optional<commands::ItemPayload>("item");
  (void)args.optional<commands::MenuPosition>("at");
  (void)args.required<commands::ExistingItem>("item");
  (void)args.optional<commands::IconSource>("icon");
  (void)args.optional<commands::ImageArg>("image");
  (void)args.optional<commands::ByteArray>("bytes");
  if (auto text = args.optional<std::string>("accelerator"); text && *text) (void)commands::parse_accelerator(**text);
  if (auto text = args.optional<std::string>("text"); text && *text) (void)commands::mnemonic_label(**text);
}

permissions::OriginClass::Kind origin_kind(const json& value) {
  return value.is_string() && value.get<std::string>() == "local" ? permissions::OriginClass::Kind::Local
                                                                  : permissions::OriginClass::Kind::Remote;
}

std::string string_or(const json& object, const char* key, const std::string& fallback) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// The channel group: a page channel from its argument, a message sent over
// it, then a fetch as a page would make it. The channel data queue hands a
// body only to the web view and kind of page it was queued for, once.
void exercise_channels(const app::AppHandle& app, const app::InvokeBody& body) {
  const auto* object = std::get_if<json>(&body);
  if (object == nullptr || !object->is_object()) return;
  const bridge::ChannelOwner owner{string_or(*object, "webview", "main"), origin_kind(object->value("origin", json()))};
  const bridge::ChannelOwner requester{string_or(*object, "requester", "main"),
                                       origin_kind(object->value("requester_origin", json()))};

  app::InvokeRequest request;
  request.command = "listen";
  request.body = body;
  request.webview_label = owner.webview_label;
  request.origin = owner.origin;
  {
    if (auto channel = bridge::Channel::from_argument(app, request, "onmessage")) {
      channel->send_json(object->value("message", json()).dump());
      if (auto bytes = bridge::Args(request).optional<std::vector<std::uint8_t>>("bytes"); bytes && *bytes)
        channel->send_bytes(std::move(**bytes));
    }
  }

  bridge::ChannelQueue queue;
  const std::uint32_t id = queue.push(owner, app::InvokeJson{"1"});
  const auto asked = bridge::parse_u32(string_or(*object, "id", "0"));
  const bool served = asked && queue.take(*asked, requester).has_value();
  OSTREL_FUZZ_CHECK(served == (asked == id && requester == owner));
  OSTREL_FUZZ_CHECK(queue.take(id, owner).has_value() == !served);
  OSTREL_FUZZ_CHECK(queue.size() == 0);

  static const auto k_fetch_group = bridge::make_channel_plugin();
  app::InvokeRequest fetch;
  fetch.command = "fetch";
  fetch.webview_label = requester.webview_label;
  fetch.headers.emplace_back(std::string(page_contract::k_channel_id_header), string_or(*object, "id", "0"));
  fetch.origin = requester.origin;
  app::InvokeResponder responder([](const app::InvokeResponse&) {});
  OSTREL_FUZZ_CHECK(k_fetch_group->handle_command(app, fetch, responder));
}

// One call: "GROUP COMMAND" and the body that follows it.
void run_call(const app::AppHandle& app, std::string_view head, std::string_view text) {
  const auto space = head.find(' ');
  const std::string group(head.substr(0, space));
  const std::string command(space == std::string_view::npos ? std::string_view{} : head.substr(space + 1));
  app::InvokeBody body = app::RawBytes(text.begin(), text.end());
  if (auto value = fuzz::parse_json(text)) body = std::move(*value);

  // These three show or attach GTK menus, which needs a display; their
  // arguments are read by the readers below all the same.
  const bool menu_needs_display = command == "popup" || command == "set_as_app_menu" || command == "set_as_window_menu";
  if (group == "menu") read_menu_arguments(body);
  if (group == "menu" && menu_needs_display) return;
  if (group == "channel") {
    exercise_channels(app, body);
    return;
  }
  static const std::map<std::string, std::shared_ptr<app::Plugin>> k_groups{
      {"path", commands::make_path_plugin()},       {"app", commands::make_app_plugin()},
      {"image", commands::make_image_plugin()},     {"resources", commands::make_resources_plugin()},
      {"event", bridge::make_event_plugin()},       {"window", commands::make_window_plugin()},
      {"webview", commands::make_webview_plugin()}, {"menu", commands::make_menu_plugin()},
  };
  if (const auto it = k_groups.find(group); it != k_groups.end()) call(*it->second, app, command, std::move(body));
}

}  // namespace

// The input: up to 16 calls, each a "GROUP COMMAND" line and a body line.
// The calls share one application, made for this input alone, so later
// calls see what earlier ones stored and a crash replays from its input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  app::AppHandle app(std::make_shared<app::App>(make_context(), "0123456789abcdefghij", nullptr));
  app.loop().set_main_thread();
  // Scripts for pages go nowhere. (The default evaluator would hold a handle
  // to the application, which then would never be freed.)
  app.state().manage(std::make_shared<bridge::ScriptEvaluator>(
      bridge::ScriptEvaluator{[](const bridge::PageRef&, const std::string&) {}}));

  std::string_view rest = fuzz::as_text(data, size);
  for (int calls = 0; calls < 16 && !rest.empty(); ++calls) {
    const auto [head, after] = fuzz::first_line(rest);
    const auto [body, next] = fuzz::first_line(after);
    run_call(app, head, body);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    rest = next;
  }
  return 0;
}
