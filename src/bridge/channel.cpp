/*
 * Carries values from the host to a page callback. Channel hands each value to its shared State,
 * which either writes it into a script or, from a size limit up, leaves it in the ChannelQueue and
 * evaluates a script that fetches it by data id. A queued body is bound to the owner in the
 * ChannelSink and leaves through take, or through drop_pages_before once its document is gone. The
 * evaluator and the queue live in the app's managed state, so channels made in different places
 * share them.
 */
#include "bridge/channel.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "bridge/answers.hpp"
#include "bridge/bridge_messages.hpp"
#include "bridge/ipc_request.hpp"
#include "core/error.hpp"
#include "core/page_contract.hpp"
#include "permissions/permissions_decision.hpp"
#include "window/main_window.hpp"

namespace ostrel::bridge {
namespace {

// {0} the bridge namespace, {1} the fetch command, {2} its header, {3} the
// data id, {4} the callback id and, for a page channel, {5} the index.
constexpr std::string_view k_fetch_response =
    "window.{0}.invoke('{1}', null, {{ headers: {{ '{2}': '{3}' }} }})"
    ".then((response) => window.{0}.runCallback({4}, response)).catch(console.error)";
// Wraps the fetched response so that runCallback gets the same message and index pair as for a
// value written straight into the script.
constexpr std::string_view k_fetch_page =
    "window.{0}.invoke('{1}', null, {{ headers: {{ '{2}': '{3}' }} }})"
    ".then((response) => window.{0}.runCallback({4}, {{ message: response, index: {5} }}))"
    ".catch(console.error)";

}  // namespace

// The id is used up even when the body is not kept, so the caller still has one to put in its
// fetch script. Ids wrap after 2^32 pushes, and a body still waiting under a reused id is
// replaced.
std::uint32_t ChannelQueue::push(ChannelOwner owner, ChannelBody body) {
  const std::uint32_t id = m_next.fetch_add(1);
  std::lock_guard lock(m_mutex);
  // Data for a page that is gone would wait forever.
  if (auto live = m_first_live.find(owner.webview_label); live != m_first_live.end() && owner.generation < live->second)
    return id;
  m_entries.insert_or_assign(id, Entry{std::move(owner), std::move(body)});
  return id;
}

std::optional<ChannelBody> ChannelQueue::take(std::uint32_t id, const ChannelOwner& requester) {
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find(id);
  // A wrong requester and an unknown id look the same to the caller, and the entry stays for its
  // owner. A match is erased below, so a body is handed out once.
  if (it == m_entries.end() || !(it->second.owner == requester)) return std::nullopt;
  ChannelBody body = std::move(it->second.body);
  m_entries.erase(it);
  return body;
}

void ChannelQueue::drop_pages_before(const std::string& webview_label, std::uint64_t generation) {
  std::lock_guard lock(m_mutex);
  auto& first_live = m_first_live[webview_label];
  // The mark does not move back: with 5 stored, a late call for 3 leaves 5, and pushes for
  // generation 4 are still turned away.
  first_live = std::max(first_live, generation);
  std::erase_if(m_entries, [&](const auto& entry) {
    const ChannelOwner& owner = entry.second.owner;
    return owner.webview_label == webview_label && owner.generation < generation;
  });
}

std::size_t ChannelQueue::size() const {
  std::lock_guard lock(m_mutex);
  return m_entries.size();
}

Result<ChannelId> ArgReader<ChannelId>::read(const nlohmann::json& value) {
  // A value that is not a string is dumped for the error text alone: the number 7 is refused,
  // while a string of the prefix and 7 gives id 7.
  const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
  constexpr std::string_view k_prefix = page_contract::k_channel_prefix;
  if (value.is_string() && std::string_view(text).starts_with(k_prefix)) {
    if (auto id = parse_u32(std::string_view(text).substr(k_prefix.size()))) return ChannelId{*id};
  }
  return fail(fmt::format(fmt::runtime(messages::k_bad_channel), text, k_prefix));
}

struct Channel::State {
  Kind kind;
  std::uint32_t callback;
  ChannelSink sink;
  // Index of the next page message, and so also the count so far: after messages 0, 1 and 2 the
  // end mark carries 3.
  mutable std::atomic<std::uint32_t> sent{0};

  ~State() {
    if (kind != Kind::Page || !sink.evaluate) return;
    try {
      sink.evaluate(sink.owner.page(),
                    raw_callback_script(callback, fmt::format("{{ end: true, index: {} }}", sent.load())));
    } catch (...) {
      // A destructor must not throw; the page then misses only the end mark.
    }
  }

  void send(ChannelBody body) const {
    const std::uint32_t index = kind == Kind::Page ? sent.fetch_add(1) : 0;
    std::string script;
    // Both limits are exclusive: 8191 bytes of JSON go into the script, 8192 are queued. Oversized
    // JSON also fails the bytes test below and so reaches the last branch.
    if (const auto* json_text = std::get_if<app::InvokeJson>(&body);
        json_text && json_text->text.size() < k_channel_json_limit) {
      if (kind == Kind::Page) {
        std::string argument = "{ message: ";
        append_js_value(argument, json_text->text);
        argument += fmt::format(", index: {} }}", index);
        script = raw_callback_script(callback, argument);
      } else {
        script = callback_script(callback, json_text->text);
      }
    } else if (const auto* bytes = std::get_if<app::InvokeBytes>(&body);
               bytes && bytes->bytes.size() < k_channel_bytes_limit) {
      const std::string array = json_byte_array(bytes->bytes);
      script = kind == Kind::Page
                   ? raw_callback_script(
                         callback, fmt::format("{{ message: new Uint8Array({}).buffer, index: {} }}", array, index))
                   : raw_callback_script(callback, fmt::format("new Uint8Array({}).buffer", array));
    } else {
      // The body is queued before the script runs, so the page's fetch can find it. The index was
      // drawn above, so a fetched message that arrives after later small ones still carries its
      // own place.
      const std::uint32_t data_id = sink.queue->push(sink.owner, std::move(body));
      namespace pc = page_contract;
      script = kind == Kind::Page
                   ? fmt::format(fmt::runtime(k_fetch_page), pc::k_internals_global, pc::k_channel_fetch_command,
                                 pc::k_channel_id_header, data_id, callback, index)
                   : fmt::format(fmt::runtime(k_fetch_response), pc::k_internals_global, pc::k_channel_fetch_command,
                                 pc::k_channel_id_header, data_id, callback);
    }
    sink.evaluate(sink.owner.page(), std::move(script));
  }
};

Channel::Channel(Kind kind, std::uint32_t callback, ChannelSink sink)
    : m_state(std::make_shared<State>(kind, callback, std::move(sink))) {}

Result<Channel> Channel::from_argument(const app::AppHandle& app, const app::InvokeRequest& request,
                                       std::string_view key) {
  auto id = OSTREL_TRY(Args(request).required<ChannelId>(key));
  ChannelOwner owner{request.webview_label, request.origin.value_or(permissions::OriginClass::Kind::Remote),
                     request.page_generation};
  return Channel(Kind::Page, id.id, ChannelSink{evaluator_of(app), channel_queue_of(app), std::move(owner)});
}

void Channel::send_json(std::string json_text) const {
  if (m_state) m_state->send(app::InvokeJson{std::move(json_text)});
}
void Channel::send_bytes(app::RawBytes bytes) const {
  if (m_state) m_state->send(app::InvokeBytes{std::move(bytes)});
}
std::uint32_t Channel::callback() const { return m_state ? m_state->callback : 0; }
Channel::Kind Channel::kind() const { return m_state ? m_state->kind : Kind::Response; }

std::shared_ptr<ChannelQueue> channel_queue_of(const app::AppHandle& app) {
  return app.state().get_or_create<ChannelQueue>();
}

// An evaluator already in managed state, such as the one the Dispatcher puts there, wins; without
// one, a default over window::evaluate_script is stored.
EvaluateFn evaluator_of(const app::AppHandle& app) {
  if (auto evaluator = app.state().get<ScriptEvaluator>()) return evaluator->evaluate;
  auto made = app.state().manage(
      std::make_shared<ScriptEvaluator>(ScriptEvaluator{[app](const PageRef& page, std::string script) {
        window::evaluate_script(app, page.webview_label, page.generation, std::move(script));
      }}));
  return made->evaluate;
}

}  // namespace ostrel::bridge
