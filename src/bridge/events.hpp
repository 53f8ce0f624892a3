#pragma once
// Events: the host's registry of page listeners, event targets, the scripts
// that register a listener and deliver an emission, and the built-in window
// events. Pure code, no GTK.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/args.hpp"
#include "bridge/channel.hpp"
#include "core/error.hpp"
#include "window/window_events.hpp"

namespace ostrel::bridge {

struct EventTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;  // for the labelled kinds

  friend auto operator<=>(const EventTarget&, const EventTarget&) = default;
};

[[nodiscard]] nlohmann::json to_json(const EventTarget& target);
[[nodiscard]] Result<EventTarget> parse_event_target(const nlohmann::json& value);

// Letters, digits, '-', '/', ':' and '_' only (the empty name passes).
[[nodiscard]] bool is_valid_event_name(std::string_view name);

// A validated event name, for Args.
struct EventName {
  std::string text;
};
template <>
struct ArgReader<EventName> {
  static Result<EventName> read(const nlohmann::json& value);
};
template <>
struct ArgReader<EventTarget> {
  static Result<EventTarget> read(const nlohmann::json& value) { return parse_event_target(value); }
};

// Which listener targets an emission reaches besides `Any`, which always
// passes. No filter: every listener.
using TargetFilter = std::function<bool(const EventTarget& target)>;
// The filter of emit_to with `target`; none for `Any`.
[[nodiscard]] std::optional<TargetFilter> emit_to_filter(const EventTarget& target);
// The built-in window events' filter: `Window` or `WebviewWindow` targets with
// the window's label.
[[nodiscard]] TargetFilter window_filter(const std::string& window_label);

// The host's mirror of the page listeners: web view label -> event name ->
// (event id, target), for the document each web view shows now.
class ListenerRegistry {
 public:
  // The next event id, from 0.
  [[nodiscard]] std::uint32_t next_id() { return m_next_id.fetch_add(1); }
  // Records a listener of the document `page`. A listen that arrives after
  // its document was replaced is not recorded.
  void add(const PageRef& page, const std::string& event, std::uint32_t id, EventTarget target);
  // Removes every entry with `id` under `event`, in every web view.
  void remove(const std::string& event, std::uint32_t id);
  // The web view shows a new document, of `generation` (or lost its old one
  // with its web process): the earlier documents' listeners go.
  void new_page(const std::string& webview_label, std::uint64_t generation);

  struct Delivery {
    PageRef page;
    std::vector<std::uint32_t> ids;
  };
  // For each web view with listeners of `event`: the ids that the emission
  // reaches (maybe none).
  [[nodiscard]] std::vector<Delivery> deliveries(const std::string& event,
                                                 const std::optional<TargetFilter>& filter) const;
  // True when some web view listens to `event` with a `Window` or
  // `WebviewWindow` target labelled `window_label`.
  [[nodiscard]] bool has_window_listener(const std::string& event, const std::string& window_label) const;
  // The number of entries, over all web views and events.
  [[nodiscard]] std::size_t size() const;

 private:
  struct PageListeners {
    std::uint64_t generation = 0;
    std::map<std::string, std::set<std::pair<std::uint32_t, EventTarget>>> events;
  };
  // Forgets the listeners of documents before `generation`; false when the
  // entry already belongs to a later document.
  static bool catch_up(PageListeners& page, std::uint64_t generation);

  std::atomic<std::uint32_t> m_next_id{0};
  mutable std::mutex m_mutex;
  std::map<std::string, PageListeners> m_listeners;
};

// The script that records a listener in the page's table.
[[nodiscard]] std::string listen_script(const std::string& event, std::uint32_t id, const EventTarget& target,
                                        std::uint32_t handler);
// The script that hands one emission to the page's dispatch function.
[[nodiscard]] std::string delivery_script(std::string_view event, std::string_view payload_json,
                                          const std::vector<std::uint32_t>& ids);

// Delivers `event` with `payload_json` ("null" for none) to the listeners the
// filter lets through.
void emit_event(const ListenerRegistry& registry, const EvaluateFn& evaluate, const std::string& event,
                std::string_view payload_json, const std::optional<TargetFilter>& filter);

// A window event as the page sees it: its name and payload.
struct BuiltinEvent {
  std::string name;
  nlohmann::json payload;
};
[[nodiscard]] BuiltinEvent builtin_event(const window::WindowEvent& event);

// The bridge's window listener: vetoes a close request when a page listens
// for "shell://close-requested" aimed at this window, then emits the event to
// the window's listeners.
void on_window_event(const ListenerRegistry& registry, const EvaluateFn& evaluate, const std::string& window_label,
                     const window::WindowEvent& event, bool& veto);

[[nodiscard]] std::shared_ptr<ListenerRegistry> listener_registry_of(const app::AppHandle& app);

}  // namespace ostrel::bridge
