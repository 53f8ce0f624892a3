#pragma once
// Channels: sequences of values from the host to one page function. Small
// values are evaluated in the page directly; large ones wait in the channel
// data queue until the page fetches them with plugin:__SHELL_CHANNEL__|fetch.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/app_handle.hpp"
#include "app/invoke.hpp"
#include "bridge/args.hpp"
#include "permissions/permissions.hpp"

namespace ostrel::bridge {

// Values at or above these sizes are queued and fetched instead of being
// written into evaluated script.
inline constexpr std::size_t k_channel_json_limit = 8192;
inline constexpr std::size_t k_channel_bytes_limit = 1024;

// One document of a web view: the web view's label and the page generation
// of the document (window::WebViewEntry::generation).
struct PageRef {
  std::string webview_label;
  std::uint64_t generation = 0;
};

// Runs a script in a web view's main frame, from any thread, when the web
// view still shows the document `page` names; otherwise drops it. Managed
// state: the bridge puts the one it uses there.
using EvaluateFn = std::function<void(const PageRef& page, std::string script)>;
struct ScriptEvaluator {
  EvaluateFn evaluate;
};

// The page a queued body was meant for. The bridge scripts, with the invoke
// key, are injected into whatever page the web view shows, and data ids are
// predictable, so a body is served only to the same web view and to a page of
// the same origin class: local data never goes to another site's page.
struct ChannelOwner {
  std::string webview_label;
  permissions::OriginClass::Kind origin = permissions::OriginClass::Kind::Local;
  // The document the data is for: neither the next page nor a page that
  // replaced it can fetch it.
  std::uint64_t generation = 0;
  friend bool operator==(const ChannelOwner&, const ChannelOwner&) = default;

  [[nodiscard]] PageRef page() const { return {webview_label, generation}; }
};

using ChannelBody = std::variant<app::InvokeJson, app::InvokeBytes>;

// The channel data queue (managed state).
class ChannelQueue {
 public:
  // Stores `body` under the next data id (counting from 0) and returns it.
  std::uint32_t push(ChannelOwner owner, ChannelBody body);
  // Removes and returns the body under `id` when `requester` is its owner.
  // For anyone else the queue stays as it was and nothing is returned.
  [[nodiscard]] std::optional<ChannelBody> take(std::uint32_t id, const ChannelOwner& requester);
  // Drops what is queued for the web view's documents before `generation`;
  // later pushes for them are not kept.
  void drop_pages_before(const std::string& webview_label, std::uint64_t generation);
  [[nodiscard]] std::size_t size() const;

 private:
  struct Entry {
    ChannelOwner owner;
    ChannelBody body;
  };
  std::atomic<std::uint32_t> m_next{0};
  mutable std::mutex m_mutex;
  std::map<std::uint32_t, Entry> m_entries;
  std::map<std::string, std::uint64_t> m_first_live;  // by web view: the oldest document data is kept for
};

// Where a channel sends: the evaluator, the queue and the owner of its data.
struct ChannelSink {
  EvaluateFn evaluate;
  std::shared_ptr<ChannelQueue> queue;
  ChannelOwner owner;
};

// The callback id of a "__CHANNEL__:N" argument.
struct ChannelId {
  std::uint32_t id = 0;
};
template <>
struct ArgReader<ChannelId> {
  static Result<ChannelId> read(const nlohmann::json& value);
};

// A channel to one page callback. Copies share it; a page channel sends its
// end message "{ end: true, index: N }" when the last copy goes (or drop()).
class Channel {
 public:
  enum class Kind { Response, Page };

  Channel(Kind kind, std::uint32_t callback, ChannelSink sink);

  // The page channel named by the command argument `key`: the data's owner is
  // the calling web view and the kind of page of `request` (remote for a
  // request that did not come through the bridge).
  [[nodiscard]] static Result<Channel> from_argument(const app::AppHandle& app, const app::InvokeRequest& request,
                                                     std::string_view key);

  void send_json(std::string json_text) const;
  void send_bytes(app::RawBytes bytes) const;
  // Lets go of this copy; the channel ends when no copy is left.
  void drop() { m_state.reset(); }

  [[nodiscard]] std::uint32_t callback() const;
  [[nodiscard]] Kind kind() const;

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

// The managed pieces the channels of `app` use, put in place on first use.
[[nodiscard]] std::shared_ptr<ChannelQueue> channel_queue_of(const app::AppHandle& app);
[[nodiscard]] EvaluateFn evaluator_of(const app::AppHandle& app);

}  // namespace ostrel::bridge
