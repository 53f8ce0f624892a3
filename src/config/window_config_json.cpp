// Reading a window record from JSON: one table row per field, the aliases
// derived from the JSON names.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>
#include <limits>

#include "config/window_config.hpp"
#include "core/ascii.hpp"
#include "core/url.hpp"

namespace ostrel::config {
namespace {

using nlohmann::json;
using Reader = Result<void> (*)(const json&, WindowConfig&);

// The reason a value was refused; the caller adds the field name.
std::unexpected<Error> expected(std::string_view what) { return fail(fmt::format("expected {}", what)); }

// Each read_value overload serves one member type. The output is a non-const reference, so the
// member's exact type picks the overload and nothing is converted on the way. The type test comes
// before get, which would throw on a mismatch.
Result<void> read_value(const json& v, bool& out) {
  if (!v.is_boolean()) return expected("a boolean");
  out = v.get<bool>();
  return {};
}

// Integers and fractions both pass, so 800 and 800.5 are read alike. No range is checked here: a
// negative width gets through.
Result<void> read_value(const json& v, double& out) {
  if (!v.is_number()) return expected("a number");
  out = v.get<double>();
  return {};
}

Result<void> read_value(const json& v, std::string& out) {
  if (!v.is_string()) return expected("a string");
  out = v.get<std::string>();
  return {};
}

// JSON integers written by a program may be signed or unsigned; both count
// when the value is in range.
template <class Int>
Result<void> read_unsigned(const json& v, Int& out, std::string_view what) {
  // A number written with a fraction, such as 1.0, is a float to nlohmann::json and is refused
  // even when its value is whole.
  if (!v.is_number_integer()) return expected(what);
  // A signed value is tested for being negative before the cast to unsigned, so the cast never
  // wraps. For a byte, 255 passes while 256 and -1 are refused.
  if (v.is_number_unsigned() ? v.get<std::uint64_t>() > std::numeric_limits<Int>::max()
                             : v.get<std::int64_t>() < 0 ||
                                   static_cast<std::uint64_t>(v.get<std::int64_t>()) > std::numeric_limits<Int>::max())
    return expected(what);
  out = static_cast<Int>(v.is_number_unsigned() ? v.get<std::uint64_t>()
                                                : static_cast<std::uint64_t>(v.get<std::int64_t>()));
  return {};
}

// The scheme alone decides the kind. Text without one is stored unchanged as an App path and is
// not checked further; text with one must parse.
Result<void> read_value(const json& v, WindowUrl& out) {
  if (!v.is_string()) return expected("a URL or a path relative to the application URL");
  const auto text = v.get<std::string>();
  if (!Url::has_scheme(text)) {
    out = WindowUrl{WindowUrl::Kind::App, text};
    return {};
  }
  auto url = Url::parse(text);
  if (!url) return expected("a valid absolute URL");
  // Stores the parser's text and not the input, so an External value is in the form Url gives it.
  out = WindowUrl{WindowUrl::Kind::External, url->text()};
  return {};
}

// Takes either form of the variant. Other keys in the object are ignored, but both sizes must be
// there: one alone is refused.
Result<void> read_value(const json& v, PreventOverflow& out) {
  if (v.is_boolean()) {
    out = v.get<bool>();
    return {};
  }
  constexpr auto k_what = R"(a boolean or an object with unsigned "width" and "height")";
  // The contains tests must stay ahead of the v["width"] lookups below: on a const json,
  // operator[] with a missing key is undefined behaviour.
  if (!v.is_object() || !v.contains("width") || !v.contains("height")) return expected(k_what);
  // Filled apart from the output, so a good width followed by a bad height leaves the output as it
  // was.
  OverflowMargin margin;
  if (!read_unsigned(v["width"], margin.width, k_what) || !read_unsigned(v["height"], margin.height, k_what))
    return expected(k_what);
  out = margin;
  return {};
}

// A colour: "#rrggbb", "#rrggbbaa" or an array of 3 or 4 bytes.
Result<void> read_value(const json& v, Color& out) {
  constexpr auto k_what = R"(a colour ("#rrggbb", "#rrggbbaa" or an array of 3 or 4 bytes))";
  // Alpha starts at 255, so the forms with three components give an opaque colour.
  std::array<std::uint8_t, 4> rgba{0, 0, 0, 255};
  if (v.is_array()) {
    // Also the bound for the loop below, which writes one slot of the four-byte array per element.
    if (v.size() != 3 && v.size() != 4) return expected(k_what);
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (!read_unsigned(v[i], rgba[i], k_what)) return expected(k_what);
    }
  } else if (v.is_string()) {
    const auto text = v.get<std::string>();
    // Seven characters are "#" and three pairs, nine are "#" and four. Checking every digit first
    // keeps std::stoul from throwing, or from accepting a pair that is only partly hexadecimal.
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#' ||
        !std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
      return expected(k_what);
    // Pair i starts at offset 1 + 2 * i. "#1a2b3c" reads offsets 1, 3 and 5 as 26, 43 and 60, then
    // stops because 7 < 7 is false, and alpha stays 255.
    for (std::size_t i = 0; 1 + 2 * i < text.size(); ++i)
      rgba[i] = static_cast<std::uint8_t>(std::stoul(text.substr(1 + 2 * i, 2), nullptr, 16));
  } else {
    return expected(k_what);
  }
  out = Color{rgba[0], rgba[1], rgba[2], rgba[3]};
  return {};
}

Result<void> read_value(const json& v, LogicalPosition& out) {
  if (!v.is_object() || !v.contains("x") || !v.contains("y") || !v["x"].is_number() || !v["y"].is_number())
    return expected(R"(an object with numbers "x" and "y")");
  out = LogicalPosition{v["x"].get<double>(), v["y"].get<double>()};
  return {};
}

// Declared early because the WindowEffects reader below calls it. The definition has to stay after
// the other overloads: for types such as bool, double, std::string and std::array, its inner call
// finds only overloads declared before it.
template <class T>
Result<void> read_value(const json& v, std::optional<T>& out);

// Every key is optional, so {} gives an empty effects list. Effect names are not checked against a
// known set, and unknown keys are ignored.
Result<void> read_value(const json& v, WindowEffects& out) {
  constexpr auto k_what = R"(an object with "effects" (array of strings) and optional "state", "radius", "color")";
  if (!v.is_object()) return expected(k_what);
  WindowEffects effects;
  if (const auto it = v.find("effects"); it != v.end()) {
    if (!it->is_array()) return expected(k_what);
    for (const auto& e : *it) {
      if (!e.is_string()) return expected(k_what);
      effects.effects.push_back(e.get<std::string>());
    }
  }
  // The end test comes first, so a missing key is never dereferenced. These three go through the
  // optional overload and may be null; a null "effects" is refused above because it is no array.
  if (const auto it = v.find("state"); it != v.end() && !read_value(*it, effects.state)) return expected(k_what);
  if (const auto it = v.find("radius"); it != v.end() && !read_value(*it, effects.radius)) return expected(k_what);
  if (const auto it = v.find("color"); it != v.end() && !read_value(*it, effects.color)) return expected(k_what);
  out = std::move(effects);
  return {};
}

template <class E>
using EnumNames = std::initializer_list<std::pair<std::string_view, E>>;

// Names match exactly, case included. A value that is no string and a string that matches nothing
// both fall through to the same message, for example: expected one of "light", "dark".
template <class E>
Result<void> read_enum(const json& v, E& out, EnumNames<E> names) {
  if (v.is_string()) {
    const auto text = v.get<std::string>();
    for (const auto& [name, value] : names) {
      if (text == name) {
        out = value;
        return {};
      }
    }
  }
  std::string list;
  for (const auto& entry : names) list += fmt::format("{}\"{}\"", list.empty() ? "" : ", ", entry.first);
  return expected(fmt::format("one of {}", list));
}

Result<void> read_value(const json& v, Theme& out) {
  return read_enum<Theme>(v, out, {{"light", Theme::Light}, {"dark", Theme::Dark}});
}
Result<void> read_value(const json& v, TitleBarStyle& out) {
  return read_enum<TitleBarStyle>(v, out,
                                  {{"visible", TitleBarStyle::Visible},
                                   {"transparent", TitleBarStyle::Transparent},
                                   {"overlay", TitleBarStyle::Overlay}});
}
Result<void> read_value(const json& v, BackgroundThrottling& out) {
  return read_enum<BackgroundThrottling>(v, out,
                                         {{"disabled", BackgroundThrottling::Disabled},
                                          {"suspend", BackgroundThrottling::Suspend},
                                          {"throttle", BackgroundThrottling::Throttle}});
}
Result<void> read_value(const json& v, ScrollBarStyle& out) {
  return read_enum<ScrollBarStyle>(
      v, out, {{"default", ScrollBarStyle::Default}, {"fluentOverlay", ScrollBarStyle::FluentOverlay}});
}

// Bytes go straight into the output, so a bad element leaves the earlier ones written. The
// window's field is optional and is read through a temporary, so a half-filled array never reaches
// it.
Result<void> read_value(const json& v, std::array<std::uint8_t, 16>& out) {
  constexpr auto k_what = "an array of 16 bytes";
  if (!v.is_array() || v.size() != out.size()) return expected(k_what);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!read_unsigned(v[i], out[i], k_what)) return expected(k_what);
  }
  return {};
}

// null means unset, as for an absent field.
template <class T>
Result<void> read_value(const json& v, std::optional<T>& out) {
  // Only optional members accept null. A plain one such as label refuses it with "expected a
  // string".
  if (v.is_null()) {
    out.reset();
    return {};
  }
  // Read into a temporary first, so the member is assigned only after the whole value has been
  // accepted.
  T value{};
  if (auto r = read_value(v, value); !r) return r;
  out = std::move(value);
  return {};
}

// Turns a member pointer into a plain function that fits Reader, with the overload chosen at
// compile time. A member whose type has no read_value does not compile once it has a row in the
// table.
template <auto Member>
Result<void> read_member(const json& v, WindowConfig& w) {
  return read_value(v, w.*Member);
}

struct Field {
  std::string_view name;
  Reader read;
};

using W = WindowConfig;
// A row's index identifies its field in accepted_names and in the duplicate check. Row order is
// also the order of the names in the "unknown field" message.
constexpr auto k_fields = std::to_array<Field>({
    {"label", read_member<&W::label>},
    {"create", read_member<&W::create>},
    {"url", read_member<&W::url>},
    {"userAgent", read_member<&W::user_agent>},
    {"dragDropEnabled", read_member<&W::drag_drop_enabled>},
    {"center", read_member<&W::center>},
    {"x", read_member<&W::x>},
    {"y", read_member<&W::y>},
    {"width", read_member<&W::width>},
    {"height", read_member<&W::height>},
    {"minWidth", read_member<&W::min_width>},
    {"minHeight", read_member<&W::min_height>},
    {"maxWidth", read_member<&W::max_width>},
    {"maxHeight", read_member<&W::max_height>},
    {"preventOverflow", read_member<&W::prevent_overflow>},
    {"resizable", read_member<&W::resizable>},
    {"maximizable", read_member<&W::maximizable>},
    {"minimizable", read_member<&W::minimizable>},
    {"closable", read_member<&W::closable>},
    {"title", read_member<&W::title>},
    {"fullscreen", read_member<&W::fullscreen>},
    {"focus", read_member<&W::focus>},
    {"focusable", read_member<&W::focusable>},
    {"transparent", read_member<&W::transparent>},
    {"maximized", read_member<&W::maximized>},
    {"visible", read_member<&W::visible>},
    {"decorations", read_member<&W::decorations>},
    {"alwaysOnBottom", read_member<&W::always_on_bottom>},
    {"alwaysOnTop", read_member<&W::always_on_top>},
    {"visibleOnAllWorkspaces", read_member<&W::visible_on_all_workspaces>},
    {"contentProtected", read_member<&W::content_protected>},
    {"skipTaskbar", read_member<&W::skip_taskbar>},
    {"windowClassname", read_member<&W::window_classname>},
    {"theme", read_member<&W::theme>},
    {"titleBarStyle", read_member<&W::title_bar_style>},
    {"trafficLightPosition", read_member<&W::traffic_light_position>},
    {"hiddenTitle", read_member<&W::hidden_title>},
    {"acceptFirstMouse", read_member<&W::accept_first_mouse>},
    {"tabbingIdentifier", read_member<&W::tabbing_identifier>},
    {"additionalBrowserArgs", read_member<&W::additional_browser_args>},
    {"shadow", read_member<&W::shadow>},
    {"windowEffects", read_member<&W::window_effects>},
    {"incognito", read_member<&W::incognito>},
    {"parent", read_member<&W::parent>},
    {"proxyUrl", read_member<&W::proxy_url>},
    {"zoomHotkeysEnabled", read_member<&W::zoom_hotkeys_enabled>},
    {"browserExtensionsEnabled", read_member<&W::browser_extensions_enabled>},
    {"useHttpsScheme", read_member<&W::use_https_scheme>},
    {"devtools", read_member<&W::devtools>},
    {"backgroundColor", read_member<&W::background_color>},
    {"backgroundThrottling", read_member<&W::background_throttling>},
    {"javascriptDisabled", read_member<&W::javascript_disabled>},
    {"allowLinkPreview", read_member<&W::allow_link_preview>},
    {"disableInputAccessoryView", read_member<&W::disable_input_accessory_view>},
    {"dataDirectory", read_member<&W::data_directory>},
    {"dataStoreIdentifier", read_member<&W::data_store_identifier>},
    {"scrollBarStyle", read_member<&W::scroll_bar_style>},
});
// Counts rows only. A member added to WindowConfig without a row still compiles, and its JSON name
// is then refused as unknown.
static_assert(std::size(k_fields) == 57);

// `userAgent` -> `user-agent`.
std::string hyphenated(std::string_view name) {
  // A name without capitals comes back unchanged, which accepted_names takes to mean that it has
  // no alias.
  std::string out;
  for (const char c : name) {
    if (ascii::is_upper(c)) {
      out += '-';
      out += ascii::lower(c);
    } else {
      out += c;
    }
  }
  return out;
}

// Owns its text, because the hyphenated aliases are made at run time and have no literal to point
// to.
struct AcceptedName {
  std::string name;
  std::size_t field;  // index into k_fields
};

// Built on the first call and never changed, so references and views into it stay valid. The 57
// JSON names, 31 hyphenated aliases and one snake-case alias make 89 entries.
const std::vector<AcceptedName>& accepted_names() {
  static const std::vector<AcceptedName> k_names = [] {
    std::vector<AcceptedName> out;
    for (std::size_t i = 0; i < std::size(k_fields); ++i) {
      const auto name = k_fields[i].name;
      out.push_back({std::string(name), i});
      // `windowClassname` is the one multi-word name without a hyphenated alias.
      if (const auto alias = hyphenated(name); alias != name && name != "windowClassname") out.push_back({alias, i});
      // This field therefore answers to three names, all with the same index.
      if (name == "disableInputAccessoryView") out.push_back({"disable_input_accessory_view", i});
    }
    return out;
  }();
  return k_names;
}

const std::string& unknown_field_list() {
  static const std::string k_list = [] {
    std::string out;
    for (const auto& n : accepted_names()) out += fmt::format("{}`{}`", out.empty() ? "" : ", ", n.name);
    return out;
  }();
  return k_list;
}

}  // namespace

// The views point into the strings held by accepted_names. That list is completed while this one
// is being built, so it is destroyed later and the views never outlive their text.
std::span<const std::string_view> window_config_field_names() {
  static const std::vector<std::string_view> k_views = [] {
    std::vector<std::string_view> out;
    for (const auto& n : accepted_names()) out.emplace_back(n.name);
    return out;
  }();
  return k_views;
}

// Finds each key's row and lets the row's reader fill the window. The first failure ends the read,
// so the caller gets a complete record or an error, never a partial window.
Result<WindowConfig> window_config_from_json(const json& record) {
  if (!record.is_object())
    return fail(fmt::format("invalid type: {}, expected a window record (a JSON object)", record.type_name()));
  const auto& names = accepted_names();
  // Starts from the struct's defaults, so {} succeeds with an 800 by 600 window, not the size
  // main_window_config sets.
  WindowConfig window;
  // One flag per field, not per accepted name: "userAgent" and "user-agent" share a flag, and a
  // record with both fails with "duplicate field `userAgent`".
  std::vector<bool> seen(std::size(k_fields), false);
  for (const auto& [key, value] : record.items()) {
    const auto it = std::find_if(names.begin(), names.end(), [&](const AcceptedName& n) { return n.name == key; });
    if (it == names.end())
      return fail(fmt::format("unknown field `{}`, expected one of {}", key, unknown_field_list()));
    // A name and its alias both present would make the result depend on key order.
    if (seen[it->field]) return fail(fmt::format("duplicate field `{}`", k_fields[it->field].name));
    seen[it->field] = true;
    // The message quotes the key as the record spells it, alias or not, and adds the reader's
    // reason.
    if (auto r = k_fields[it->field].read(value, window); !r)
      return fail(fmt::format("invalid value for field `{}`: {}", key, r.error().message));
  }
  return window;
}

}  // namespace ostrel::config
