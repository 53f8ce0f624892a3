#include <algorithm>
#include <array>
#include <utility>

#include "app/command_task.hpp"
#include "bridge/events.hpp"
#include "bridge/plugins.hpp"
#include "core/error.hpp"
#include "js/bridge_scripts.hpp"

namespace ostrel::bridge {
namespace {

using nlohmann::json;

struct EventCall {
  app::AppHandle app;
  app::InvokeRequest request;
};

Result<json> listen(EventCall& call) {
  Args args(call.request);
  auto event = OSTREL_TRY(args.required<EventName>("event"));
  auto target = OSTREL_TRY(args.required<EventTarget>("target"));
  auto handler = OSTREL_TRY(args.required<std::uint32_t>("handler"));
  auto registry = listener_registry_of(call.app);
  const std::uint32_t id = registry->next_id();
  const PageRef page{call.request.webview_label, call.request.page_generation};
  evaluator_of(call.app)(page, listen_script(event.text, id, target, handler));
  registry->add(page, event.text, id, target);
  return json(id);
}

Result<json> unlisten(EventCall& call) {
  Args args(call.request);
  auto event = OSTREL_TRY(args.required<EventName>("event"));
  auto id = OSTREL_TRY(args.required<std::uint32_t>("eventId"));
  listener_registry_of(call.app)->remove(event.text, id);
  return json(nullptr);
}

Result<json> emit(EventCall& call, bool targeted) {
  std::vector<std::pair<PageRef, std::string>> scripts;  // the page, its delivery script
  {
    Args args(call.request);
    std::optional<TargetFilter> filter;
    if (targeted) {
      auto target = OSTREL_TRY(args.required<EventTarget>("target"));
      filter = emit_to_filter(target);
    }
    auto event = OSTREL_TRY(args.required<EventName>("event"));
    // The payload only passes through: a large one goes on as the text it
    // came as, unparsed, whenever that gives the page the same value.
    std::string written;
    auto payload = OSTREL_TRY(args.json_text("payload", written));
    for (auto& delivery : listener_registry_of(call.app)->deliveries(event.text, filter))
      scripts.emplace_back(std::move(delivery.page),
                           delivery_script(event.text, payload.value_or("null"), delivery.ids));
  }
  // The body is let go before the scripts go to the page, where the web view
  // makes copies of them: a large payload is then held once less meanwhile.
  call.request.body = json(nullptr);
  const auto evaluate = evaluator_of(call.app);
  for (auto& [page, script] : scripts) evaluate(page, std::move(script));
  return json(nullptr);
}

using Command = Result<json> (*)(EventCall&);
constexpr auto k_commands = std::to_array<std::pair<std::string_view, Command>>({
    {"listen", listen},
    {"unlisten", unlisten},
    {"emit", [](EventCall& c) { return emit(c, false); }},
    {"emit_to", [](EventCall& c) { return emit(c, true); }},
});

class EventPlugin final : public app::Plugin {
 public:
  std::string name() const override { return std::string(k_event_group); }
  std::vector<app::PageScript> page_scripts() const override {
    auto script = js::event_group_script();
    return {app::PageScript{std::move(script.source), script.all_frames}};
  }

  std::vector<std::string_view> command_names() const override {
    std::vector<std::string_view> names;
    names.reserve(k_commands.size());
    for (const auto& [name, command] : k_commands) names.push_back(name);
    return names;
  }

  bool handle_command(const app::AppHandle& app, app::InvokeRequest& request,
                      app::InvokeResponder& responder) override {
    const auto entry =
        std::ranges::find(k_commands, std::string_view(request.command), &std::pair<std::string_view, Command>::first);
    if (entry == k_commands.end()) return false;
    const Command command = entry->second;

    // The handler has the request to itself: it is moved into the task rather
    // than copied with its body.
    auto task = [command, call = EventCall{app, std::move(request)}, responder]() mutable {
      app::InvokeResponse response = app::invoke_error("");
      {
        // The handle is let go before answering: once answered, the caller
        // may drop the application, whose last owner must not be a worker.
        EventCall local = std::move(call);
        response = app::answer_of([&] { return command(local); });
      }
      responder.respond(std::move(response));
    };
    app::spawn_or_answer(app.runtime(), std::move(task), responder);
    return true;
  }
};

}  // namespace

std::shared_ptr<app::Plugin> make_event_plugin() { return std::make_shared<EventPlugin>(); }

}  // namespace ostrel::bridge
