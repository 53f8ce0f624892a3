/*
 * Checks how a JSON object becomes a WindowConfig: defaults, field names, aliases, accepted value
 * forms, the errors for bad input, and the settings built in for the main window. Tests of good
 * input go through read(), while tests of bad input call window_config_from_json directly and look
 * at its error. Two hand-written tables carry most of the work: field_cases() pairs a JSON name
 * with a value and a predicate, and k_aliases maps other spellings to those names. A new field or
 * alias has to be added to these tables, and to the fixed counts, before the tests pass again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "config/window_config.hpp"

namespace ostrel::config {
namespace {

using nlohmann::json;

// A failed parse is reported with the record and the error text, but the test goes on: value_or
// hands back a default config, so callers never reach into an empty result. Checks in the caller
// may then fail as well, and the first failure is the one that explains them.
WindowConfig read(const json& record) {
  auto window = window_config_from_json(record);
  EXPECT_TRUE(window.has_value()) << record.dump() << ": " << (window ? "" : window.error().message);
  return window.value_or(WindowConfig{});
}

TEST(WindowConfigJson, RecordWithOnlyALabelGetsTheDefaults) {
  // nlohmann::json makes an object out of a braced list when each element is a pair that starts
  // with a string, so this is a record with one key. The same rule shapes the nested braces in the
  // tables below, where {"blur"} on its own becomes an array.
  const auto w = read({{"label", "other"}});
  EXPECT_EQ(w.label, "other");
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 600);
  EXPECT_TRUE(w.decorations);
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.focus);
  EXPECT_TRUE(w.focusable);
  EXPECT_TRUE(w.create);
  EXPECT_TRUE(w.drag_drop_enabled);
  EXPECT_TRUE(w.resizable);
  EXPECT_TRUE(w.shadow);
  EXPECT_TRUE(w.allow_link_preview);
  // The minimums are optionals, so this asks whether a value is held and not whether it is
  // non-zero: a default minimum of 0 would fail here.
  EXPECT_FALSE(w.min_width || w.min_height || w.max_width || w.max_height);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.incognito || w.always_on_top);
  // The outer parentheses keep the macro from splitting its arguments at the comma inside the
  // braces, which the preprocessor does not treat as grouping.
  EXPECT_EQ(w.url, (WindowUrl{WindowUrl::Kind::App, "index.html"}));
  EXPECT_EQ(w.scroll_bar_style, ScrollBarStyle::Default);
  EXPECT_EQ(w.title_bar_style, TitleBarStyle::Visible);
  // Reading an empty record gives exactly the default-constructed record.
  EXPECT_EQ(read(json::object()), WindowConfig{});
  // The comparison above has the same default label on both sides and would hold for any text, so
  // the text itself is pinned here.
  EXPECT_EQ(read(json::object()).label, "main");
}

// One row of the field table. The check is a predicate rather than an expected value because the
// members have different types; the lambdas capture nothing, so they convert to this plain
// function pointer and can judge only the config they are given.
struct FieldCase {
  const char* name;
  json value;
  bool (*holds)(const WindowConfig&);
};

// Every field under its JSON name, with a value other than its default and
// the member it must land in.
const std::vector<FieldCase>& field_cases() {
  // Built on the first call and then shared. Callers take begin() and end() from separate calls,
  // which is valid only because each call returns a reference to this same vector.
  static const std::vector<FieldCase> k_cases = {
      {"label", "second", [](const WindowConfig& w) { return w.label == "second"; }},
      {"create", false, [](const WindowConfig& w) { return !w.create; }},
      {"url", "settings/page.html",
       [](const WindowConfig& w) {
         return w.url == WindowUrl{WindowUrl::Kind::App, "settings/page.html"};
       }},
      {"userAgent", "UA/1", [](const WindowConfig& w) { return w.user_agent == "UA/1"; }},
      {"dragDropEnabled", false, [](const WindowConfig& w) { return !w.drag_drop_enabled; }},
      {"center", true, [](const WindowConfig& w) { return w.center; }},
      {"x", 11.5, [](const WindowConfig& w) { return w.x == 11.5; }},
      {"y", 12, [](const WindowConfig& w) { return w.y == 12.0; }},
      {"width", 1000, [](const WindowConfig& w) { return w.width == 1000.0; }},
      {"height", 700.5, [](const WindowConfig& w) { return w.height == 700.5; }},
      {"minWidth", 301, [](const WindowConfig& w) { return w.min_width == 301.0; }},
      {"minHeight", 302, [](const WindowConfig& w) { return w.min_height == 302.0; }},
      {"maxWidth", 303, [](const WindowConfig& w) { return w.max_width == 303.0; }},
      {"maxHeight", 304, [](const WindowConfig& w) { return w.max_height == 304.0; }},
      {"preventOverflow",
       {{"width", 5}, {"height", 6}},
       [](const WindowConfig& w) {
         // The margin is given as width, then height. The other accepted form, a plain true, is
         // covered in ValueForms.
         return w.prevent_overflow == PreventOverflow{OverflowMargin{5, 6}};
       }},
      {"resizable", false, [](const WindowConfig& w) { return !w.resizable; }},
      {"maximizable", false, [](const WindowConfig& w) { return !w.maximizable; }},
      {"minimizable", false, [](const WindowConfig& w) { return !w.minimizable; }},
      {"closable", false, [](const WindowConfig& w) { return !w.closable; }},
      {"title", "T", [](const WindowConfig& w) { return w.title == "T"; }},
      {"fullscreen", true, [](const WindowConfig& w) { return w.fullscreen; }},
      {"focus", false, [](const WindowConfig& w) { return !w.focus; }},
      {"focusable", false, [](const WindowConfig& w) { return !w.focusable; }},
      {"transparent", true, [](const WindowConfig& w) { return w.transparent; }},
      {"maximized", true, [](const WindowConfig& w) { return w.maximized; }},
      {"visible", false, [](const WindowConfig& w) { return !w.visible; }},
      {"decorations", false, [](const WindowConfig& w) { return !w.decorations; }},
      {"alwaysOnBottom", true, [](const WindowConfig& w) { return w.always_on_bottom; }},
      {"alwaysOnTop", true, [](const WindowConfig& w) { return w.always_on_top; }},
      {"visibleOnAllWorkspaces", true, [](const WindowConfig& w) { return w.visible_on_all_workspaces; }},
      {"contentProtected", true, [](const WindowConfig& w) { return w.content_protected; }},
      {"skipTaskbar", true, [](const WindowConfig& w) { return w.skip_taskbar; }},
      {"windowClassname", "cls", [](const WindowConfig& w) { return w.window_classname == "cls"; }},
      {"theme", "dark", [](const WindowConfig& w) { return w.theme == Theme::Dark; }},
      {"titleBarStyle", "overlay", [](const WindowConfig& w) { return w.title_bar_style == TitleBarStyle::Overlay; }},
      {"trafficLightPosition",
       {{"x", 1}, {"y", 2}},
       [](const WindowConfig& w) {
         return w.traffic_light_position == LogicalPosition{1, 2};
       }},
      {"hiddenTitle", true, [](const WindowConfig& w) { return w.hidden_title; }},
      {"acceptFirstMouse", true, [](const WindowConfig& w) { return w.accept_first_mouse; }},
      {"tabbingIdentifier", "tabs", [](const WindowConfig& w) { return w.tabbing_identifier == "tabs"; }},
      {"additionalBrowserArgs", "--x", [](const WindowConfig& w) { return w.additional_browser_args == "--x"; }},
      {"shadow", false, [](const WindowConfig& w) { return !w.shadow; }},
      {"windowEffects",
       {{"effects", {"blur"}}, {"radius", 3}},
       [](const WindowConfig& w) {
         // The predicate also runs on a default WindowConfig, so it must find out whether effects
         // are held before it reaches into them.
         return w.window_effects && w.window_effects->effects == std::vector<std::string>{"blur"} &&
                w.window_effects->radius == 3.0;
       }},
      {"incognito", true, [](const WindowConfig& w) { return w.incognito; }},
      {"parent", "main", [](const WindowConfig& w) { return w.parent == "main"; }},
      {"proxyUrl", "http://127.0.0.1:8080/",
       [](const WindowConfig& w) { return w.proxy_url == "http://127.0.0.1:8080/"; }},
      {"zoomHotkeysEnabled", true, [](const WindowConfig& w) { return w.zoom_hotkeys_enabled; }},
      {"browserExtensionsEnabled", true, [](const WindowConfig& w) { return w.browser_extensions_enabled; }},
      {"useHttpsScheme", true, [](const WindowConfig& w) { return w.use_https_scheme; }},
      {"devtools", false, [](const WindowConfig& w) { return w.devtools == false; }},
      {"backgroundColor", "#102030",
       [](const WindowConfig& w) {
         // Each pair of hex digits is one channel: 0x10 is 16, 0x20 is 32 and 0x30 is 48. With no
         // fourth pair the alpha is 255.
         return w.background_color == Color{16, 32, 48, 255};
       }},
      {"backgroundThrottling", "suspend",
       [](const WindowConfig& w) { return w.background_throttling == BackgroundThrottling::Suspend; }},
      {"javascriptDisabled", true, [](const WindowConfig& w) { return w.javascript_disabled; }},
      {"allowLinkPreview", false, [](const WindowConfig& w) { return !w.allow_link_preview; }},
      {"disableInputAccessoryView", true, [](const WindowConfig& w) { return w.disable_input_accessory_view; }},
      {"dataDirectory", "/data/d", [](const WindowConfig& w) { return w.data_directory == "/data/d"; }},
      {"dataStoreIdentifier", json::array({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255}),
       [](const WindowConfig& w) { return w.data_store_identifier && (*w.data_store_identifier)[15] == 255; }},
      {"scrollBarStyle", "fluentOverlay",
       [](const WindowConfig& w) { return w.scroll_bar_style == ScrollBarStyle::FluentOverlay; }},
  };
  return k_cases;
}

// Reads each field alone in a record, so a key that landed in the wrong member cannot be hidden by
// another key.
TEST(WindowConfigJson, EveryFieldLandsInItsMember) {
  // Guards against a row being lost from the table, which the loop below could not notice.
  // Together with the 32 aliases these 57 names make up the 89 counted further down.
  ASSERT_EQ(field_cases().size(), 57u);
  for (const auto& c : field_cases()) {
    const auto w = read({{c.name, c.value}});
    EXPECT_TRUE(c.holds(w)) << c.name;
    // A predicate that a default config already satisfies would pass even if the key were ignored.
    // The width row shows the idea: it uses 1000, so an ignored key would leave 800 and be caught.
    EXPECT_FALSE(c.holds(WindowConfig{})) << c.name << ": the test value is the default";
  }
}

// The aliases, written out by hand: hyphenated spellings of every
// multi-word name except windowClassname, plus disable_input_accessory_view.
const std::map<std::string, std::string> k_aliases = {
    {"user-agent", "userAgent"},
    {"drag-drop-enabled", "dragDropEnabled"},
    {"min-width", "minWidth"},
    {"min-height", "minHeight"},
    {"max-width", "maxWidth"},
    {"max-height", "maxHeight"},
    {"prevent-overflow", "preventOverflow"},
    {"always-on-bottom", "alwaysOnBottom"},
    {"always-on-top", "alwaysOnTop"},
    {"visible-on-all-workspaces", "visibleOnAllWorkspaces"},
    {"content-protected", "contentProtected"},
    {"skip-taskbar", "skipTaskbar"},
    {"title-bar-style", "titleBarStyle"},
    {"traffic-light-position", "trafficLightPosition"},
    {"hidden-title", "hiddenTitle"},
    {"accept-first-mouse", "acceptFirstMouse"},
    {"tabbing-identifier", "tabbingIdentifier"},
    {"additional-browser-args", "additionalBrowserArgs"},
    {"window-effects", "windowEffects"},
    {"proxy-url", "proxyUrl"},
    {"zoom-hotkeys-enabled", "zoomHotkeysEnabled"},
    {"browser-extensions-enabled", "browserExtensionsEnabled"},
    {"use-https-scheme", "useHttpsScheme"},
    {"background-color", "backgroundColor"},
    {"background-throttling", "backgroundThrottling"},
    {"javascript-disabled", "javascriptDisabled"},
    {"allow-link-preview", "allowLinkPreview"},
    {"disable-input-accessory-view", "disableInputAccessoryView"},
    {"disable_input_accessory_view", "disableInputAccessoryView"},
    {"data-directory", "dataDirectory"},
    {"data-store-identifier", "dataStoreIdentifier"},
    {"scroll-bar-style", "scrollBarStyle"},
};

// Reads the canonical field's test value under the alias, then compares the whole result with a
// read under the canonical name. The predicate shows that the right member was set, and the
// comparison shows that nothing else was.
TEST(WindowConfigJson, EveryAliasMapsToItsField) {
  for (const auto& [alias, canonical] : k_aliases) {
    // One side of the comparison is a std::string, so it compares the text and not the pointers.
    const auto it = std::find_if(field_cases().begin(), field_cases().end(),
                                 [&](const FieldCase& c) { return c.name == canonical; });
    // Must stop the test, because the iterator is dereferenced next. It fails when an alias points
    // to a name that the field table does not have.
    ASSERT_NE(it, field_cases().end()) << canonical;
    const auto w = read({{alias, it->value}});
    EXPECT_TRUE(it->holds(w)) << alias;
    EXPECT_EQ(w, read({{canonical, it->value}})) << alias << " sets more than " << canonical;
  }
  // This name has no hyphenated form, so the spelling must be refused as unknown and not quietly
  // ignored.
  EXPECT_FALSE(window_config_from_json({{"window-classname", "x"}}).has_value());
}

// Builds the expected names from both tables, 57 canonical plus 32 aliases, and compares them with
// the list the reader itself publishes.
TEST(WindowConfigJson, AcceptsExactlyTheEightyNineNames) {
  std::set<std::string> expected;
  for (const auto& c : field_cases()) expected.insert(c.name);
  for (const auto& [alias, canonical] : k_aliases) expected.insert(alias);
  // A set drops repeats, so reaching 89 also proves that no alias equals a canonical name and that
  // no name is listed twice in the tables.
  ASSERT_EQ(expected.size(), 89u);
  const auto names = window_config_field_names();
  // Counted before the conversion to a set, which would hide a name that the list holds twice.
  EXPECT_EQ(names.size(), 89u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
}

TEST(WindowConfigJson, UnknownFieldNamesItAndListsEveryAcceptedName) {
  // Near misses of real names: a letter too many, lost capitals, an underscore form that is no
  // alias, and a wrong capital. Each one sits beside a valid label, so a good field does not make
  // up for an unknown one.
  for (const char* unknown : {"labels", "minwidth", "min_width", "windowClassName", ""}) {
    const auto w = window_config_from_json({{"label", "a"}, {unknown, 1}});
    ASSERT_FALSE(w.has_value()) << unknown;
    const auto& message = w.error().message;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: it gives 0 when the message begins with the text and npos otherwise.
    EXPECT_EQ(message.rfind(std::string("unknown field `") + unknown + "`, expected one of ", 0), 0u) << message;
    for (const auto name : window_config_field_names())
      EXPECT_NE(message.find("`" + std::string(name) + "`"), std::string::npos) << name;
  }
}

TEST(WindowConfigJson, WrongTypesAreRejectedNamingTheField) {
  // The rows mix wrong JSON types with values of the right type but unusable content, such as a
  // scheme with nothing after it, a channel of 256, a position without y, or three numbers where
  // the identifier in the field table has sixteen.
  const std::vector<std::pair<const char*, json>> cases = {
      {"label", 5},
      {"create", "yes"},
      {"width", "800"},
      {"min-width", true},
      {"url", 1},
      {"url", "https://"},
      {"userAgent", json::array()},
      {"preventOverflow", {{"width", -1}, {"height", 2}}},
      {"preventOverflow", "margin"},
      {"theme", "blue"},
      {"scrollBarStyle", "Default"},
      {"backgroundColor", "#12345"},
      {"backgroundColor", json::array({1, 2, 256})},
      {"trafficLightPosition", {{"x", 1}}},
      {"dataStoreIdentifier", json::array({1, 2, 3})},
      {"windowEffects", {{"effects", "blur"}}},
      {"devtools", 1},
  };
  for (const auto& [name, value] : cases) {
    const auto w = window_config_from_json({{name, value}});
    ASSERT_FALSE(w.has_value()) << name << " = " << value.dump();
    // The error quotes the key as the record spells it, so the min-width row looks for
    // `min-width`. The duplicate error in the next test uses the canonical name instead.
    EXPECT_NE(w.error().message.find(std::string("`") + name + "`"), std::string::npos) << w.error().message;
  }
  // A document that is not an object has no field to name, so only the refusal itself is checked.
  EXPECT_FALSE(window_config_from_json(json::array({1})).has_value());
  EXPECT_FALSE(window_config_from_json("main").has_value());
}

// Both spellings fill the same member, so giving the two together is an error even though the keys
// differ. Neither the 1 nor the 2 wins, and the message uses the canonical name.
TEST(WindowConfigJson, NameAndAliasTogetherAreADuplicate) {
  const auto w = window_config_from_json({{"minWidth", 1}, {"min-width", 2}});
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().message, "duplicate field `minWidth`");
}

// Covers fields that accept more than one JSON shape, where the shape or the content decides what
// is stored: a URL with a scheme becomes External, and a relative path becomes App.
TEST(WindowConfigJson, ValueForms) {
  EXPECT_EQ(read({{"url", "https://example.com/a"}}).url,
            (WindowUrl{WindowUrl::Kind::External, "https://example.com/a"}));
  EXPECT_EQ(read({{"url", "index.html"}}).url, (WindowUrl{WindowUrl::Kind::App, "index.html"}));
  EXPECT_EQ(read({{"preventOverflow", true}}).prevent_overflow, PreventOverflow{true});
  // Eight digits carry the alpha in the last pair, so 0x40 gives 64. The array forms follow the
  // same pattern: three numbers get alpha 255, and a fourth number replaces it.
  EXPECT_EQ(read({{"backgroundColor", "#10203040"}}).background_color, (Color{16, 32, 48, 64}));
  EXPECT_EQ(read({{"backgroundColor", json::array({1, 2, 3})}}).background_color, (Color{1, 2, 3, 255}));
  EXPECT_EQ(read({{"backgroundColor", json::array({1, 2, 3, 4})}}).background_color, (Color{1, 2, 3, 4}));
  // null is the same as leaving an optional field out.
  EXPECT_EQ(read({{"minWidth", nullptr}, {"userAgent", nullptr}}), WindowConfig{});
}

// Checks the built-in settings one by one, then as a whole, so that a setting changed without
// being listed here is noticed too.
TEST(WindowConfig, MainWindowOfThisBuild) {
  const auto w = main_window_config();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Ostrel");
  EXPECT_EQ(w.width, 1920);
  EXPECT_EQ(w.height, 1080);
  EXPECT_EQ(w.min_width, 1024.0);
  EXPECT_EQ(w.min_height, 600.0);
  EXPECT_FALSE(w.max_width || w.max_height);
  EXPECT_FALSE(w.drag_drop_enabled);
  EXPECT_TRUE(w.resizable && w.closable && w.visible && w.decorations && w.focus && w.create);
  EXPECT_EQ(w.url, (WindowUrl{WindowUrl::Kind::App, "index.html"}));
  // Everything else is at its default: undo the six settings and compare.
  auto rest = w;
  // The copy is changed because w is const. Each setting that differs is put back, and the final
  // comparison fails if some further one was altered.
  rest.title.clear();
  rest.drag_drop_enabled = true;
  rest.width = 800;
  rest.height = 600;
  // Reset and not set to 0, because an optional that holds 0 is not equal to one that holds
  // nothing.
  rest.min_width.reset();
  rest.min_height.reset();
  EXPECT_EQ(rest, WindowConfig{});
}

}  // namespace
}  // namespace ostrel::config
