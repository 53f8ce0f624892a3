/*
 * Covers events from the name a page may use to the script that delivers them. Names and targets
 * are checked first, then a ListenerRegistry records who listens, and emit_to_filter or
 * on_window_event decides which of those listeners an event reaches. The registry groups the
 * result by page, with the ids to call on it, and delivery_script turns that into text for the
 * page. Each entry belongs to one generation of its web view, so a reload drops it. The window
 * tests also check which listeners can hold back a close.
 */
#include "bridge/events.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "window/document_scripts.hpp"

namespace ostrel::bridge {
namespace {

using Kind = EventTarget::Kind;
using window::WindowEvent;
using window::WindowEventKind;

TEST(EventNames, AllowLettersDigitsAndFourMarks) {
  // The empty name is valid. Letters and digits are not limited to ASCII: the last two names are
  // UTF-8, an accented word and a non-Latin digit.
  for (const char* ok : {"", "shell://resize", "a-b/c:d_e", "Z9", "\xc3\xa9v\xc3\xa9nement", "\xd9\xa3"})
    EXPECT_TRUE(is_valid_event_name(ok)) << ok;
  // An emoji is neither a letter nor a digit, and the byte 0xFF cannot occur in UTF-8 at all.
  for (const char* bad : {"has space", "quote'", "dot.", "back\\slash", "emoji\xf0\x9f\x98\x80", "\xff"})
    EXPECT_FALSE(is_valid_event_name(bad)) << bad;
}

TEST(EventTargets, ParseEveryKindAndRefuseOthers) {
  EXPECT_EQ(*parse_event_target({{"kind", "Any"}}), (EventTarget{Kind::Any, ""}));
  EXPECT_EQ(*parse_event_target({{"kind", "App"}}), (EventTarget{Kind::App, ""}));
  // These four kinds need a label, unlike Any and App above, and to_json must give back the same
  // object that was parsed.
  for (auto [name, kind] : {std::pair{"AnyLabel", Kind::AnyLabel},
                            {"Window", Kind::Window},
                            {"Webview", Kind::Webview},
                            {"WebviewWindow", Kind::WebviewWindow}}) {
    auto target = parse_event_target({{"kind", name}, {"label", "main"}});
    ASSERT_TRUE(target) << name;
    EXPECT_EQ(*target, (EventTarget{kind, "main"}));
    EXPECT_EQ(to_json(*target), (nlohmann::json{{"kind", name}, {"label", "main"}}));
    EXPECT_FALSE(parse_event_target({{"kind", name}})) << name << " without a label";
  }
  EXPECT_NE(parse_event_target({{"kind", "Tray"}}).error().message.find("unknown variant `Tray`"), std::string::npos);
  // The kind has to be inside an object, so the bare string is refused even though it names a
  // valid kind.
  EXPECT_FALSE(parse_event_target("Any"));
  EXPECT_FALSE(parse_event_target(nlohmann::json::object()));
}

// Which listener targets one emit_to reaches; `Any` listeners always.
TEST(EmitTo, SelectsListenersByTargetKindAndLabel) {
  const std::vector<EventTarget> listeners = {
      {Kind::Any, ""},         {Kind::App, ""},           {Kind::AnyLabel, "main"},
      {Kind::Window, "main"},  {Kind::Webview, "main"},   {Kind::WebviewWindow, "main"},
      {Kind::Window, "other"}, {Kind::AnyLabel, "other"},
  };
  struct Case {
    EventTarget emit_to;
    std::vector<std::size_t> reached;  // indices into `listeners`
  };
  // A Window target "main" reaches index 0 (Any), 2 (AnyLabel with that label) and 3 (the same
  // kind and label), but not 5, because WebviewWindow is a kind of its own. App has no label to
  // compare, so it reaches just Any and App. A label that nobody uses still reaches the Any
  // listener.
  auto cases = std::to_array<Case>({
      {{Kind::Any, ""}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {{Kind::App, ""}, {0, 1}},
      {{Kind::AnyLabel, "main"}, {0, 2, 3, 4, 5}},
      {{Kind::Window, "main"}, {0, 2, 3}},
      {{Kind::Webview, "main"}, {0, 2, 4}},
      {{Kind::WebviewWindow, "main"}, {0, 2, 5}},
      {{Kind::Window, "other"}, {0, 6, 7}},
      {{Kind::Window, "nobody"}, {0}},
  });
  for (const auto& c : cases) {
    ListenerRegistry registry;
    // The listener's position serves as its id, so the ids delivered can be compared with
    // `reached` directly. They share one page, which is why a single delivery is expected.
    for (std::uint32_t i = 0; i < listeners.size(); ++i) registry.add({"main", 0}, "e", i, listeners[i]);
    auto deliveries = registry.deliveries("e", emit_to_filter(c.emit_to));
    ASSERT_EQ(deliveries.size(), 1u);
    auto ids = deliveries[0].ids;
    // The registry's order of ids is not part of what is checked here.
    std::sort(ids.begin(), ids.end());
    std::vector<std::uint32_t> expected(c.reached.begin(), c.reached.end());
    EXPECT_EQ(ids, expected) << to_json(c.emit_to).dump();
  }
}

TEST(ListenerRegistry, UnlistenRemovesTheIdEverywhereAndDeliveriesSkipOtherEvents) {
  ListenerRegistry registry;
  EXPECT_EQ(registry.next_id(), 0u);
  EXPECT_EQ(registry.next_id(), 1u);
  // add() takes whatever id it is given, so the same id can be used for two web views and for two
  // events, as id 1 is here.
  registry.add({"main", 0}, "e", 1, {Kind::Any, ""});
  registry.add({"side", 0}, "e", 1, {Kind::Any, ""});
  registry.add({"main", 0}, "e", 2, {Kind::Any, ""});
  registry.add({"main", 0}, "f", 1, {Kind::Any, ""});
  // Removal goes by event and id together: it takes id 1 of "e" from both web views and leaves id
  // 1 of "f" alone.
  registry.remove("e", 1);
  auto deliveries = registry.deliveries("e", std::nullopt);
  ASSERT_EQ(deliveries.size(), 1u);  // "side" has no listener of "e" left
  EXPECT_EQ(deliveries[0].page.webview_label, "main");
  EXPECT_EQ(deliveries[0].ids, (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(registry.deliveries("f", std::nullopt).at(0).ids, (std::vector<std::uint32_t>{1}));
  EXPECT_TRUE(registry.deliveries("g", std::nullopt).empty());
}

// The web view puts its document check around the script; a payload of
// many megabytes must leave room for it rather than be copied for it.
TEST(EventScripts, DeliveryLeavesRoomForTheDocumentCheck) {
  const std::string payload = "\"" + std::string(std::size_t{1} << 20, 'x') + "\"";
  std::string script = delivery_script("big", payload, {1});
  // The address is noted before the string is moved. If the guard is put around the script in the
  // same buffer, it is unchanged at the end, and a different address would mean that the megabyte
  // was copied.
  const char* storage = script.data();
  EXPECT_GE(script.capacity(), script.size() + window::k_guard_room);
  const std::string guarded = window::guarded_script("0123456789abcdef0123456789abcdef", std::move(script));
  EXPECT_EQ(guarded.data(), storage);
}

TEST(EventScripts, DeliveryAndListenTexts) {
  // The payload goes in as JSON text without further quoting, so callers must pass a complete JSON
  // value.
  EXPECT_EQ(delivery_script("shell://focus", "null", {3, 4}),
            "(function () { const fn = window['__internal_unstable_listeners_function_id__']; "
            "fn && fn({event: 'shell://focus', payload: null}, [3,4]) })()");
  EXPECT_EQ(delivery_script("e", "{\"a\":1}", {}),
            "(function () { const fn = window['__internal_unstable_listeners_function_id__']; "
            "fn && fn({event: 'e', payload: {\"a\":1}}, []) })()");
  const std::string listen = listen_script("e", 5, {Kind::Window, "main"}, 99);
  // The parts cover creating the table of listeners if the page has none yet, the entry for the
  // event, and the listener under its id. That last property is configurable, without which
  // JavaScript would not allow it to be deleted later.
  for (const char* part : {"window['__internal_unstable_listeners_object_id__'] === void 0",
                           "Object.defineProperty(window, '__internal_unstable_listeners_object_id__', { value: "
                           "Object.create(null) })",
                           "Object.defineProperty(window['__internal_unstable_listeners_object_id__'], \"e\", { value: "
                           "Object.create(null) })",
                           R"({ target: {"kind":"Window","label":"main"}, handlerId: 99 })",
                           "Object.defineProperty(listeners, '5', { value: listener, configurable: true })"})
    EXPECT_NE(listen.find(part), std::string::npos) << part << "\n" << listen;
}

// A listen of a page counts only while that page is shown: a reload drops
// the web view's listeners, a listen of the old page that arrives late is not
// recorded, and reloads do not make the registry grow.
TEST(ListenerRegistry, ANewPageOfAWebViewDropsItsListeners) {
  ListenerRegistry registry;
  const EventTarget main_window{Kind::Window, "main"};
  // The first listen of a web view is accepted without an earlier new_page call, and it sets the
  // generation.
  registry.add({"main", 1}, "shell://close-requested", 0, main_window);
  registry.add({"side", 1}, "e", 1, {Kind::Any, ""});
  ASSERT_TRUE(registry.has_window_listener("shell://close-requested", "main"));

  registry.new_page("main", 2);
  EXPECT_FALSE(registry.has_window_listener("shell://close-requested", "main"));
  EXPECT_TRUE(registry.deliveries("shell://close-requested", std::nullopt).empty());
  // Generation 1 is older than the 2 announced above, so the entry is ignored and cannot keep the
  // window of the new page open.
  registry.add({"main", 1}, "shell://close-requested", 2, main_window);  // sent before the reload
  EXPECT_FALSE(registry.has_window_listener("shell://close-requested", "main"));
  EXPECT_EQ(registry.size(), 1u);  // the other web view keeps its own

  // A hundred reloads, generations 3 to 102, with three listens each. If old entries were kept
  // there would be 300 of them. Instead the size below is 4: three of the last page and the one of
  // "side".
  for (std::uint64_t generation = 3; generation < 103; ++generation) {
    registry.new_page("main", generation);
    for (std::uint32_t id = 0; id < 3; ++id)
      registry.add({"main", generation}, "shell://close-requested", id, main_window);
  }
  EXPECT_EQ(registry.size(), 4u);
  const auto deliveries = registry.deliveries("shell://close-requested", std::nullopt);
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0].page.generation, 102u);  // delivered only to the page that listens
  EXPECT_TRUE(registry.has_window_listener("shell://close-requested", "main"));
}

struct Evaluated {
  std::vector<std::pair<std::string, std::string>> scripts;
  // The returned function keeps a pointer to this object, which must outlive its use. Only the
  // label and the text are recorded, not the page's generation.
  EvaluateFn fn() {
    return [this](const PageRef& page, std::string script) {
      scripts.emplace_back(page.webview_label, std::move(script));
    };
  }
};

TEST(WindowEvents, CloseIsVetoedOnlyByListenersAimedAtTheWindow) {
  struct Case {
    std::string event;
    EventTarget target;
    bool vetoes;
  };
  // A veto needs the close event and a Window or WebviewWindow target with the window's own label.
  // An Any or AnyLabel listener also hears of the close but does not hold it back, and the last
  // row aims at the right window but listens to another event.
  auto cases = std::to_array<Case>({
      {"shell://close-requested", {Kind::Window, "main"}, true},
      {"shell://close-requested", {Kind::WebviewWindow, "main"}, true},
      {"shell://close-requested", {Kind::Any, ""}, false},
      {"shell://close-requested", {Kind::AnyLabel, "main"}, false},
      {"shell://close-requested", {Kind::Webview, "main"}, false},
      {"shell://close-requested", {Kind::Window, "other"}, false},
      {"shell://destroyed", {Kind::Window, "main"}, false},
  });
  for (const auto& c : cases) {
    ListenerRegistry registry;
    registry.add({"side", 0}, c.event, 0, c.target);  // any web view counts
    Evaluated evaluated;
    // Starts as false, so a true value afterwards can only come from on_window_event.
    bool veto = false;
    on_window_event(registry, evaluated.fn(), "main", WindowEvent{.kind = WindowEventKind::CloseRequested}, veto);
    EXPECT_EQ(veto, c.vetoes) << c.event << " " << to_json(c.target).dump();
  }
}

TEST(WindowEvents, ReachOnlyWindowListenersWithTheirPayloads) {
  ListenerRegistry registry;
  // Ids 0 to 5 listen to the same event with different targets, and just 0, 1 and 2 are expected
  // for the move. This differs from emit_to with a Window target, which reaches AnyLabel but not
  // WebviewWindow.
  registry.add({"main", 0}, "shell://move", 0, {Kind::Any, ""});
  registry.add({"main", 0}, "shell://move", 1, {Kind::Window, "main"});
  registry.add({"main", 0}, "shell://move", 2, {Kind::WebviewWindow, "main"});
  registry.add({"main", 0}, "shell://move", 3, {Kind::Webview, "main"});
  registry.add({"main", 0}, "shell://move", 4, {Kind::AnyLabel, "main"});
  registry.add({"main", 0}, "shell://move", 5, {Kind::App, ""});
  registry.add({"main", 0}, "shell://resize", 6, {Kind::Window, "main"});
  registry.add({"main", 0}, "shell://scale-change", 7, {Kind::Window, "main"});
  Evaluated evaluated;
  bool veto = false;
  on_window_event(registry, evaluated.fn(), "main", {.kind = WindowEventKind::Moved, .x = -5, .y = 7}, veto);
  on_window_event(registry, evaluated.fn(), "main", {.kind = WindowEventKind::Resized, .width = 1920, .height = 1080},
                  veto);
  on_window_event(registry, evaluated.fn(), "main",
                  {.kind = WindowEventKind::ScaleFactorChanged, .width = 3840, .height = 2160, .scale_factor = 2},
                  veto);
  EXPECT_FALSE(veto);
  // Three events give three scripts, because the listeners are in a single web view and its ids
  // are put together in one call.
  ASSERT_EQ(evaluated.scripts.size(), 3u);
  EXPECT_EQ(evaluated.scripts[0].second, delivery_script("shell://move", R"({"x":-5,"y":7})", {0, 1, 2}));
  // The JSON keys are in sorted order, so height comes before width whatever order the event gives
  // them in.
  EXPECT_EQ(evaluated.scripts[1].second, delivery_script("shell://resize", R"({"height":1080,"width":1920})", {6}));
  // The scale is a floating-point number, so the 2 passed in is written as 2.0.
  EXPECT_EQ(evaluated.scripts[2].second,
            delivery_script("shell://scale-change", R"({"scaleFactor":2.0,"size":{"height":2160,"width":3840}})", {7}));
}

TEST(WindowEvents, NamesOfTheBuiltInEvents) {
  EXPECT_EQ(builtin_event({.kind = WindowEventKind::Focused}).name, "shell://focus");
  EXPECT_EQ(builtin_event({.kind = WindowEventKind::Blurred}).name, "shell://blur");
  EXPECT_EQ(builtin_event({.kind = WindowEventKind::Destroyed}).name, "shell://destroyed");
  // A JSON null as payload, which a delivery writes out as `null`.
  EXPECT_EQ(builtin_event({.kind = WindowEventKind::CloseRequested}).payload, nullptr);
}

}  // namespace
}  // namespace ostrel::bridge
