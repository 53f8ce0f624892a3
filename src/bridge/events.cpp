/*
 * Mirrors on the host which pages listen to which events, and turns an emission into one script
 * for each web view that listens. A listen takes an id from the registry, runs listen_script in
 * the page and is then added under that id. An emission asks the registry for its deliveries,
 * builds a delivery_script for each and passes it to the evaluator. One mutex guards the
 * registry's map, and page generations decide whether a listener still belongs to the document
 * shown. Window events join this path in emit_event, once builtin_event has given them a name and
 * payload.
 */
#include "bridge/events.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <array>

#include "bridge/answers.hpp"
#include "bridge/bridge_messages.hpp"
#include "core/page_contract.hpp"
#include "window/document_scripts.hpp"

namespace ostrel::bridge {
namespace {

using nlohmann::json;
using Kind = EventTarget::Kind;

// Must stay in the order of the enum, because to_json indexes it by the enumerator's value: Window
// is 3 and has to sit at index 3. Parsing searches the names instead.
constexpr std::array<std::pair<Kind, std::string_view>, 6> k_kinds{{
    {Kind::Any, "Any"},
    {Kind::AnyLabel, "AnyLabel"},
    {Kind::App, "App"},
    {Kind::Window, "Window"},
    {Kind::Webview, "Webview"},
    {Kind::WebviewWindow, "WebviewWindow"},
}};

bool has_label(Kind kind) { return kind != Kind::Any && kind != Kind::App; }

// Wider than ASCII: besides letters of any script it takes all three Unicode number classes, so
// '²' (other number) and 'Ⅷ' (letter number) pass as '2' does.
bool is_letter_or_digit(gunichar c) {
  if (g_unichar_isalpha(c)) return true;
  switch (g_unichar_type(c)) {
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

}  // namespace

json to_json(const EventTarget& target) {
  json out{{"kind", std::string(k_kinds[static_cast<std::size_t>(target.kind)].second)}};
  if (has_label(target.kind)) out["label"] = target.label;
  return out;
}

Result<EventTarget> parse_event_target(const json& value) {
  if (!value.is_object()) return fail(fmt::format(fmt::runtime(messages::k_not_a_target_object), value.type_name()));
  auto kind = value.find("kind");
  if (kind == value.end()) return fail(fmt::format(fmt::runtime(messages::k_missing_field), "kind"));
  EventTarget target;
  bool known = false;
  if (kind->is_string()) {
    for (const auto& [k, name] : k_kinds) {
      if (kind->get<std::string>() == name) {
        target.kind = k;
        known = true;
      }
    }
  }
  // A kind that is not a string also ends here and is quoted as JSON, so the number 5 is reported
  // as 5.
  if (!known) {
    return fail(fmt::format(fmt::runtime(messages::k_bad_target_kind),
                            kind->is_string() ? kind->get<std::string>() : kind->dump()));
  }
  // A label sent with Any or App is ignored, not refused: the target keeps its empty label.
  if (has_label(target.kind)) {
    auto label = value.find("label");
    if (label == value.end()) return fail(fmt::format(fmt::runtime(messages::k_missing_field), "label"));
    if (!label->is_string()) return fail(fmt::format(fmt::runtime(messages::k_field_not_string), "label"));
    target.label = label->get<std::string>();
  }
  return target;
}

// delivery_script puts the name between single quotes without escaping it, so quotes, backslashes
// and line breaks must stay outside the accepted set.
bool is_valid_event_name(std::string_view name) {
  const char* p = name.data();
  const char* end = name.data() + name.size();
  while (p < end) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    // GLib returns -1 for an invalid sequence and -2 for one cut off at the end. Both must be
    // caught before g_utf8_next_char, which trusts the lead byte for its step.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return false;
    if (!(c == '-' || c == '/' || c == ':' || c == '_' || is_letter_or_digit(c))) return false;
    p = g_utf8_next_char(p);
  }
  return true;
}

Result<EventName> ArgReader<EventName>::read(const json& value) {
  if (!value.is_string()) return fail(fmt::format(fmt::runtime(messages::k_not_a_string), value.type_name()));
  auto text = value.get<std::string>();
  if (!is_valid_event_name(text)) return fail(std::string(messages::k_bad_event_name));
  return EventName{std::move(text)};
}

// Listeners with an Any target are not considered here, since deliveries lets them through before
// it asks the filter.
std::optional<TargetFilter> emit_to_filter(const EventTarget& target) {
  // The filters capture this copy, so they can outlive the target they were made from.
  const std::string label = target.label;
  switch (target.kind) {
    case Kind::Any:
      return std::nullopt;
    case Kind::App:
      return TargetFilter([](const EventTarget& t) { return t.kind == Kind::App; });
    case Kind::AnyLabel:
      return TargetFilter([label](const EventTarget& t) { return has_label(t.kind) && t.label == label; });
    // A listener that named just a label is reached too: emitting to Window "main" matches Window
    // "main" and AnyLabel "main", but not Webview "main".
    case Kind::Window:
    case Kind::Webview:
    case Kind::WebviewWindow: {
      const Kind kind = target.kind;
      return TargetFilter([label, kind](const EventTarget& t) {
        return (t.kind == Kind::AnyLabel || t.kind == kind) && t.label == label;
      });
    }
  }
  return std::nullopt;
}

// Unlike emit_to_filter, this leaves out AnyLabel listeners. It also says no to Any, which makes
// no difference to deliveries but does to has_window_listener.
TargetFilter window_filter(const std::string& window_label) {
  return [window_label](const EventTarget& t) {
    return (t.kind == Kind::Window || t.kind == Kind::WebviewWindow) && t.label == window_label;
  };
}

// Call with m_mutex held. For an entry at generation 5, a 4 is refused, a 5 changes nothing, and a
// 6 clears the events and becomes the entry's generation.
bool ListenerRegistry::catch_up(PageListeners& page, std::uint64_t generation) {
  if (generation < page.generation) return false;
  if (generation > page.generation) {
    page.generation = generation;
    page.events.clear();
  }
  return true;
}

void ListenerRegistry::add(const PageRef& page, const std::string& event, std::uint32_t id, EventTarget target) {
  std::lock_guard lock(m_mutex);
  auto& listeners = m_listeners[page.webview_label];
  // An entry made just now starts at generation 0 and is brought up to the page's here. If this
  // runs before new_page for the same document, the later call finds equal generations and keeps
  // the listener.
  if (catch_up(listeners, page.generation)) listeners.events[event].emplace(id, std::move(target));
}

void ListenerRegistry::remove(const std::string& event, std::uint32_t id) {
  std::lock_guard lock(m_mutex);
  for (auto& [label, page] : m_listeners) {
    auto it = page.events.find(event);
    if (it == page.events.end()) continue;
    // The set is ordered by id and target together, so an id alone is no key to look up and the
    // entries are scanned.
    std::erase_if(it->second, [id](const auto& entry) { return entry.first == id; });
    // Dropping the emptied event keeps deliveries from producing a script for a web view that no
    // longer listens to it.
    if (it->second.empty()) page.events.erase(it);
  }
}

void ListenerRegistry::new_page(const std::string& webview_label, std::uint64_t generation) {
  std::lock_guard lock(m_mutex);
  // The entry stays, without listeners, to refuse late listens of the old
  // documents.
  catch_up(m_listeners[webview_label], generation);
}

std::vector<ListenerRegistry::Delivery> ListenerRegistry::deliveries(const std::string& event,
                                                                     const std::optional<TargetFilter>& filter) const {
  std::vector<Delivery> out;
  std::lock_guard lock(m_mutex);
  for (const auto& [label, page] : m_listeners) {
    auto it = page.events.find(event);
    if (it == page.events.end()) continue;
    // The generation is copied with the label under the lock, so the ids stay tied to the document
    // that registered them even if the page changes afterwards.
    Delivery delivery{{label, page.generation}, {}};
    for (const auto& [id, target] : it->second)
      if (target.kind == Kind::Any || !filter || (*filter)(target)) delivery.ids.push_back(id);
    out.push_back(std::move(delivery));
  }
  return out;
}

// The listener may sit in any web view, not just one of that window. An Any listener does not
// count, although it does receive the event.
bool ListenerRegistry::has_window_listener(const std::string& event, const std::string& window_label) const {
  const auto aimed = window_filter(window_label);
  std::lock_guard lock(m_mutex);
  for (const auto& [label, page] : m_listeners) {
    auto it = page.events.find(event);
    if (it == page.events.end()) continue;
    for (const auto& [id, target] : it->second)
      if (aimed(target)) return true;
  }
  return false;
}

std::size_t ListenerRegistry::size() const {
  std::lock_guard lock(m_mutex);
  std::size_t count = 0;
  for (const auto& [label, page] : m_listeners)
    for (const auto& [event, entries] : page.events) count += entries.size();
  return count;
}

// The tables have no prototype, so an event named "constructor" finds no inherited value and gets
// a table of its own. Properties defined this way are fixed by default; the listener entry is made
// configurable so that it can be deleted later. With id 7 and handler 12, the entry '7' holds
// handlerId 12.
std::string listen_script(const std::string& event, std::uint32_t id, const EventTarget& target,
                          std::uint32_t handler) {
  const std::string name = json(event).dump();
  return fmt::format(
      "(function () {{\n"
      "  if (window['{0}'] === void 0) {{\n"
      "    Object.defineProperty(window, '{0}', {{ value: Object.create(null) }});\n"
      "  }}\n"
      "  if (window['{0}'][{1}] === void 0) {{\n"
      "    Object.defineProperty(window['{0}'], {1}, {{ value: Object.create(null) }});\n"
      "  }}\n"
      "  const listeners = window['{0}'][{1}];\n"
      "  const listener = {{ target: {2}, handlerId: {3} }};\n"
      "  Object.defineProperty(listeners, '{4}', {{ value: listener, configurable: true }});\n"
      "}})()",
      page_contract::k_listeners_object, name, to_json(target).dump(), handler, id);
}

std::string delivery_script(std::string_view event, std::string_view payload_json,
                            const std::vector<std::uint32_t>& ids) {
  // Appended into one buffer of the final size: the payload may be large.
  const std::string head = fmt::format("(function () {{ const fn = window['{}']; fn && fn({{event: '{}', payload: ",
                                       page_contract::k_listeners_function, event);
  // For ids 3 and 5 this closes the event object and the call as "}, [3,5]) })()". The "fn &&" in
  // the head makes the script do nothing in a page without the dispatch function.
  const std::string tail = fmt::format("}}, {}) }})()", json(ids).dump());
  std::string script;
  // With room for the web view's document check, which then needs no copy.
  script.reserve(head.size() + payload_json.size() + tail.size() + window::k_guard_room);
  script.append(head);
  append_js_value(script, payload_json);
  script.append(tail);
  return script;
}

void emit_event(const ListenerRegistry& registry, const EvaluateFn& evaluate, const std::string& event,
                std::string_view payload_json, const std::optional<TargetFilter>& filter) {
  // deliveries returns a finished list and has released the lock by then, so evaluate runs without
  // the registry's mutex held.
  for (const auto& delivery : registry.deliveries(event, filter))
    evaluate(delivery.page, delivery_script(event, payload_json, delivery.ids));
}

BuiltinEvent builtin_event(const window::WindowEvent& event) {
  using window::WindowEventKind;
  switch (event.kind) {
    case WindowEventKind::Moved:
      return {std::string(page_contract::k_event_move), json{{"x", event.x}, {"y", event.y}}};
    case WindowEventKind::Resized:
      return {std::string(page_contract::k_event_resize), json{{"width", event.width}, {"height", event.height}}};
    case WindowEventKind::CloseRequested:
      return {std::string(page_contract::k_event_close_requested), nullptr};
    case WindowEventKind::Destroyed:
      return {std::string(page_contract::k_event_destroyed), nullptr};
    case WindowEventKind::Focused:
      return {std::string(page_contract::k_event_focus), nullptr};
    case WindowEventKind::Blurred:
      return {std::string(page_contract::k_event_blur), nullptr};
    case WindowEventKind::ScaleFactorChanged:
      return {
          std::string(page_contract::k_event_scale_change),
          json{{"scaleFactor", event.scale_factor}, {"size", json{{"width", event.width}, {"height", event.height}}}}};
  }
  // An empty name marks a kind with no page event; on_window_event stops on it.
  return {"", nullptr};
}

void on_window_event(const ListenerRegistry& registry, const EvaluateFn& evaluate, const std::string& window_label,
                     const window::WindowEvent& event, bool& veto) {
  const BuiltinEvent builtin = builtin_event(event);
  if (builtin.name.empty()) return;
  // veto is set but never cleared here, so one already given stands. The event is emitted either
  // way, which lets the page that held up the close react to it.
  if (event.kind == window::WindowEventKind::CloseRequested && registry.has_window_listener(builtin.name, window_label))
    veto = true;
  emit_event(registry, evaluate, builtin.name, builtin.payload.dump(), window_filter(window_label));
}

std::shared_ptr<ListenerRegistry> listener_registry_of(const app::AppHandle& app) {
  return app.state().get_or_create<ListenerRegistry>();
}

}  // namespace ostrel::bridge
