// Event names, event targets and channel arguments as a command body brings
// them: {"event": ..., "target": ..., "handler": ..., "payload": ...}, read
// through the argument reader the event and channel groups use. A name that
// passes may be pasted into a script between quotes, so it must hold
// nothing that ends the quote or the line.
#include "bridge/channel.hpp"
#include "bridge/events.hpp"
#include "support/fuzz_input.hpp"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  constexpr std::string_view k_unsafe = "'\"\\\n\r<>`";
  if (bridge::is_valid_event_name(text)) OSTREL_FUZZ_CHECK(text.find_first_of(k_unsafe) == text.npos);

  auto body = fuzz::parse_json(text);
  if (!body) return 0;
  app::InvokeRequest request;
  request.command = "emit_to";
  request.body = *body;
  const bridge::Args args(request);

  if (auto event = args.required<bridge::EventName>("event"); event) {
    OSTREL_FUZZ_CHECK(event->text.find_first_of(k_unsafe) == std::string::npos);
    (void)bridge::delivery_script(event->text, "null", {1, 2});
  }
  if (auto target = args.optional<bridge::EventTarget>("target"); target && *target) {
    const auto& t = **target;
    OSTREL_FUZZ_CHECK(bridge::parse_event_target(bridge::to_json(t)) == t);
    (void)bridge::listen_script("e", 1, t, 2);
    if (auto filter = bridge::emit_to_filter(t)) (void)(*filter)(t);
  }
  (void)args.required<std::uint32_t>("handler");
  (void)args.optional<nlohmann::json>("payload");
  if (auto channel = args.required<bridge::ChannelId>("onevent"); channel)
    OSTREL_FUZZ_CHECK((*body)["onevent"].get<std::string>().ends_with(std::to_string(channel->id)));
  return 0;
}
