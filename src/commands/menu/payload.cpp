/*
 * Reads the JSON the page sends for menus into typed values: items, options for new items, icons,
 * predefined items and positions. Its base is field and take, which treat a missing or null key as
 * absent and a wrong type as a failure; the item readers build on them and call each other for
 * nested submenus. read_item_payload tries several object forms in turn, while read_new_options is
 * told the kind. Resource ids are read as values here and not looked up in a table.
 */
#include "commands/menu/payload.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "bridge/channel.hpp"
#include "commands/menu/messages.hpp"
#include "core/error.hpp"

namespace ostrel::commands {
namespace {

using nlohmann::json;
namespace msg = menu_messages;

// The order is that of MenuKind, since the enum and the index are cast into each other; a name out
// of step would turn one kind into another.
constexpr std::array<std::string_view, 6> k_kind_names{"Menu", "MenuItem", "Predefined", "Submenu", "Check", "Icon"};

// The strings read_icon accepts as system icons, which does not mean that a theme icon exists:
// ColorPanel is here but has no entry in the table of icons.cpp. The header sets the size: one
// name too many does not compile, one too few leaves an empty entry at the end.
constexpr std::array<std::string_view, k_native_icon_count> k_native_icons{"Add",
                                                                           "Advanced",
                                                                           "Bluetooth",
                                                                           "Bookmarks",
                                                                           "Caution",
                                                                           "ColorPanel",
                                                                           "ColumnView",
                                                                           "Computer",
                                                                           "EnterFullScreen",
                                                                           "Everyone",
                                                                           "ExitFullScreen",
                                                                           "FlowView",
                                                                           "Folder",
                                                                           "FolderBurnable",
                                                                           "FolderSmart",
                                                                           "FollowLinkFreestanding",
                                                                           "FontPanel",
                                                                           "GoLeft",
                                                                           "GoRight",
                                                                           "Home",
                                                                           "IChatTheater",
                                                                           "IconView",
                                                                           "Info",
                                                                           "InvalidDataFreestanding",
                                                                           "LeftFacingTriangle",
                                                                           "ListView",
                                                                           "LockLocked",
                                                                           "LockUnlocked",
                                                                           "MenuMixedState",
                                                                           "MenuOnState",
                                                                           "MobileMe",
                                                                           "MultipleDocuments",
                                                                           "Network",
                                                                           "Path",
                                                                           "PreferencesGeneral",
                                                                           "QuickLook",
                                                                           "RefreshFreestanding",
                                                                           "Refresh",
                                                                           "Remove",
                                                                           "RevealFreestanding",
                                                                           "RightFacingTriangle",
                                                                           "Share",
                                                                           "Slideshow",
                                                                           "SmartBadge",
                                                                           "StatusAvailable",
                                                                           "StatusNone",
                                                                           "StatusPartiallyAvailable",
                                                                           "StatusUnavailable",
                                                                           "StopProgressFreestanding",
                                                                           "StopProgress",
                                                                           "TrashEmpty",
                                                                           "TrashFull",
                                                                           "User",
                                                                           "UserAccounts",
                                                                           "UserGroup",
                                                                           "UserGuest"};

// Predefined items named by text, in enum order; About is the object form.
constexpr std::array<std::string_view, 17> k_predefined_names{
    "Separator",  "Copy", "Cut",        "Paste",   "SelectAll",   "Undo", "Redo",     "Minimize", "Maximize",
    "Fullscreen", "Hide", "HideOthers", "ShowAll", "CloseWindow", "Quit", "Services", "About"};

// A field that is missing or null is absent; one of another type fails, so
// the form that names it does not fit.
template <class T>
Result<std::optional<T>> field(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<T>{};
  if constexpr (std::same_as<T, std::string>) {
    if (it->is_string()) return std::optional<T>{it->get<std::string>()};
    return fail(fmt::format(fmt::runtime(msg::k_bad_field), key, it->type_name(), "a string"));
  } else if constexpr (std::same_as<T, bool>) {
    if (it->is_boolean()) return std::optional<T>{it->get<bool>()};
    return fail(fmt::format(fmt::runtime(msg::k_bad_field), key, it->type_name(), "a boolean"));
  } else if constexpr (std::same_as<T, std::vector<std::string>>) {
    // One element that is not a string refuses the whole array; the failure then reads "array,
    // expected an array of strings".
    if (it->is_array() && std::ranges::all_of(*it, [](const json& v) { return v.is_string(); }))
      return std::optional<T>{it->get<std::vector<std::string>>()};
    return fail(fmt::format(fmt::runtime(msg::k_bad_field), key, it->type_name(), "an array of strings"));
  } else {
    // Other types, such as the channel id of a handler, go to their ArgReader, whose failure is
    // passed on without adding the key.
    auto read = OSTREL_TRY(bridge::ArgReader<T>::read(*it));
    return std::optional<T>{std::move(read)};
  }
}

// Reads `key` into `out` when present; false when the field has another type.
template <class T>
Result<void> take(const json& object, const char* key, std::optional<T>& out) {
  auto value = OSTREL_TRY(field<T>(object, key));
  // An absent field leaves `out` as it was, so the defaults of the struct stand.
  if (value) out = std::move(*value);
  return {};
}
// Serves members that are not optional. For an optional one both templates fit and the one above,
// being more specialised, is chosen; T is then the inner type, so an optional string is read by
// the string branch of field.
template <class T>
Result<void> take(const json& object, const char* key, T& out) {
  auto value = OSTREL_TRY(field<T>(object, key));
  if (value) out = std::move(*value);
  return {};
}

Result<std::optional<std::uint32_t>> read_handler(const json& object) {
  auto handler = OSTREL_TRY(field<bridge::ChannelId>(object, "handler"));
  if (!handler) return std::optional<std::uint32_t>{};
  return std::optional<std::uint32_t>{handler->id};
}

}  // namespace

// Lists nest through here: the submenu form calls this for its `items`, and each element goes to
// read_item_payload again. The first element that fails ends the reading with its failure, so no
// partial list comes out.
Result<std::vector<ItemPayload>> read_item_payloads(const json& value) {
  if (!value.is_array())
    return fail(fmt::format(fmt::runtime(msg::k_bad_field), "items", value.type_name(), "an array"));
  std::vector<ItemPayload> items;
  for (const auto& element : value) {
    auto item = OSTREL_TRY(read_item_payload(element));
    items.push_back(std::move(item));
  }
  return items;
}

namespace {

Result<AboutMetadata> read_about(const json& value) {
  AboutMetadata about;
  // An item given as {"About": null} is thus valid and has default metadata.
  if (value.is_null()) return about;
  if (!value.is_object()) return fail(fmt::format(fmt::runtime(msg::k_not_an_object), value.type_name()));
  // The first entry names std::pair so that the list gets a type, and the others convert to it. A
  // member of another type than `name` cannot join the list and needs its own take, like those
  // below.
  for (auto [key, slot] : {std::pair{"name", &about.name},
                           {"version", &about.version},
                           {"shortVersion", &about.short_version},
                           {"comments", &about.comments},
                           {"copyright", &about.copyright},
                           {"license", &about.license},
                           {"website", &about.website},
                           {"websiteLabel", &about.website_label},
                           {"credits", &about.credits}}) {
    OSTREL_TRY(take(value, key, *slot));
  }
  OSTREL_TRY(take(value, "authors", about.authors));
  OSTREL_TRY(take(value, "icon", about.icon));
  return about;
}

// The fields every item form shares.
Result<void> read_common(const json& value, NewItem& item) {
  if (auto ok = take(value, "id", item.id); !ok) return ok;
  if (auto ok = take(value, "text", item.text); !ok) return ok;
  return take(value, "enabled", item.enabled);
}

// Reads the fields of the given kind and ignores the rest: `icon` on a plain item or `accelerator`
// on a submenu is not even checked. The `items` of a submenu are fetched with at, which throws
// when they are missing, so the caller must have checked for them; read_item_payload does so
// through its table of forms.
Result<NewItem> read_form(MenuKind kind, const json& value) {
  NewItem item;
  item.kind = kind;
  OSTREL_TRY(read_common(value, item));
  if (kind != MenuKind::Submenu) {
    OSTREL_TRY(take(value, "accelerator", item.accelerator));
    auto handler = OSTREL_TRY(read_handler(value));
    item.handler = handler;
  }
  if (kind == MenuKind::Check) {
    OSTREL_TRY(take(value, "checked", item.checked));
  }
  if (kind == MenuKind::Submenu || kind == MenuKind::Icon) {
    OSTREL_TRY(take(value, "icon", item.icon));
  }
  if (kind == MenuKind::Submenu) {
    auto items = OSTREL_TRY(read_item_payloads(value.at("items")));
    item.items = std::move(items);
  }
  return item;
}

// Follows the same rule as field, so {"text": "Wrap", "checked": null} is not tried as a check
// item.
bool present(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && !it->is_null();
}

}  // namespace

std::string_view kind_name(MenuKind kind) { return k_kind_names.at(static_cast<std::size_t>(kind)); }

// The match is exact, capitals included: "Submenu" stands at index 3 and becomes the enum value 3,
// while "submenu" gives nothing.
std::optional<MenuKind> kind_from_name(std::string_view name) {
  auto it = std::ranges::find(k_kind_names, name);
  if (it == k_kind_names.end()) return std::nullopt;
  return static_cast<MenuKind>(it - k_kind_names.begin());
}

const std::array<std::string_view, k_native_icon_count>& native_icon_names() { return k_native_icons; }

std::string_view predefined_name(Predefined item) { return k_predefined_names.at(static_cast<std::size_t>(item)); }

Result<IconSource> read_icon(const json& value) {
  if (value.is_string()) {
    const auto text = value.get<std::string>();
    // System names come first; a string that is not one of them goes on to the image reader.
    if (std::ranges::find(k_native_icons, text) != k_native_icons.end()) return NativeIcon{text};
  }
  auto image = read_image_arg(value);
  if (!image) return fail(fmt::format(fmt::runtime(msg::k_no_icon_form), bridge::describe_value(value)));
  return std::move(*image);
}

Result<PredefinedItem> read_predefined(const json& value) {
  if (value.is_string()) {
    const auto text = value.get<std::string>();
    // "Cut" stands at index 2 and becomes the enum value 2. "About" as plain text is accepted too,
    // without metadata from the page.
    auto it = std::ranges::find(k_predefined_names, text);
    if (it != k_predefined_names.end())
      return PredefinedItem{static_cast<Predefined>(it - k_predefined_names.begin()), {}};
    return fail(fmt::format(fmt::runtime(msg::k_bad_predefined), text));
  }
  // An object with another key beside `About` is refused as a whole. A bad field inside `About`
  // keeps its own failure text.
  if (value.is_object() && value.size() == 1 && value.contains("About")) {
    auto about = OSTREL_TRY(read_about(value.at("About")));
    return PredefinedItem{Predefined::About, std::move(about)};
  }
  return fail(fmt::format(fmt::runtime(msg::k_bad_predefined), value.dump()));
}

Result<ItemPayload> read_item_payload(const json& value) {
  if (value.is_array()) {
    // An array is judged as a pair and not tried as another form: [7, "Check"] names an existing
    // item, while [7, "check"] or a third element fails. Whether the id leads to an item of that
    // kind is not checked here.
    if (value.size() == 2 && value[1].is_string()) {
      auto rid = bridge::ArgReader<ResourceId>::read(value[0]);
      auto kind = kind_from_name(value[1].get<std::string>());
      if (rid && kind) return ItemPayload{ExistingItem{*rid, *kind}};
    }
    return fail(fmt::format(fmt::runtime(msg::k_no_payload_form), bridge::describe_value(value)));
  }
  if (!value.is_object()) return fail(fmt::format(fmt::runtime(msg::k_no_payload_form), bridge::describe_value(value)));

  if (present(value, "item")) {
    auto predefined = read_predefined(value.at("item"));
    std::optional<std::string> text;
    // Of the fields beside `item`, `text` alone is read. When either of the two fails, the value
    // is still tried as the other forms: {"item": "Nope", "text": "Wrap"} ends as a plain item
    // with the text Wrap, and without `text` it is refused at the end.
    if (predefined && take(value, "text", text)) {
      NewItem item;
      item.kind = MenuKind::Predefined;
      item.predefined = std::move(*predefined);
      item.text = std::move(text);
      return ItemPayload{std::move(item)};
    }
  }
  // The remaining forms in order, each with the fields it cannot do without.
  const std::array<std::pair<MenuKind, std::vector<const char*>>, 4> forms{{
      {MenuKind::Check, {"text", "checked"}},
      {MenuKind::Submenu, {"text", "items"}},
      {MenuKind::Icon, {"text", "icon"}},
      {MenuKind::MenuItem, {"text"}},
  }};
  // When every form that has its fields fails on one of them, the first such
  // failure says more than the list of forms.
  std::optional<Error> reason;
  // The order decides. A plain item needs just `text`, so if it came first it would take check
  // items, submenus and icon items too. Coming last, it also catches what a richer form refuses:
  // {"text": "Wrap", "checked": "yes"} fails as Check, since "yes" is no boolean, and passes as
  // MenuItem, which does not read `checked`.
  for (const auto& [kind, required] : forms) {
    if (!std::ranges::all_of(required, [&](const char* key) { return present(value, key); })) continue;
    auto item = read_form(kind, value);
    if (item) return ItemPayload{std::move(*item)};
    // {"text": 5} has the fields of MenuItem alone, so that form's failure, which names `text`, is
    // what comes back.
    if (!reason) reason = std::move(item.error());
  }
  if (reason) return std::unexpected(std::move(*reason));
  return fail(fmt::format(fmt::runtime(msg::k_no_payload_form), bridge::describe_value(value)));
}

// The kind is given, so there is no other form to fall back on: {"checked": "yes"} fails here
// whatever the kind. The shared fields, accelerator, checked state and icon are read for each kind
// alike; `handler` is not read.
Result<NewItem> read_new_options(MenuKind kind, const json& options) {
  // Null options give an item of defaults, except for Predefined, which cannot do without its
  // `item`.
  if (options.is_null()) {
    if (kind == MenuKind::Predefined) return fail(std::string(msg::k_missing_predefined_item));
    NewItem item;
    item.kind = kind;
    return item;
  }
  if (!options.is_object()) return fail(fmt::format(fmt::runtime(msg::k_not_an_object), options.type_name()));
  NewItem item;
  item.kind = kind;
  OSTREL_TRY(read_common(options, item));
  OSTREL_TRY(take(options, "accelerator", item.accelerator));
  OSTREL_TRY(take(options, "checked", item.checked));
  OSTREL_TRY(take(options, "icon", item.icon));
  if (present(options, "items")) {
    auto items = OSTREL_TRY(read_item_payloads(options.at("items")));
    item.items = std::move(items);
  }
  if (present(options, "item")) {
    auto predefined = OSTREL_TRY(read_predefined(options.at("item")));
    item.predefined = std::move(predefined);
  } else if (kind == MenuKind::Predefined) {
    return fail(std::string(msg::k_missing_predefined_item));
  }
  return item;
}

}  // namespace ostrel::commands

auto ostrel::bridge::ArgReader<ostrel::commands::MenuKind>::read(const nlohmann::json& value)
    -> Result<commands::MenuKind> {
  if (value.is_string()) {
    if (auto kind = commands::kind_from_name(value.get<std::string>())) return *kind;
  }
  // A string goes into the text bare and anything else as its JSON: the number 5 gives "unknown
  // variant `5`".
  return fail(fmt::format(fmt::runtime(commands::menu_messages::k_bad_kind),
                          value.is_string() ? value.get<std::string>() : value.dump()));
}

auto ostrel::bridge::ArgReader<std::vector<ostrel::commands::ItemPayload>>::read(const nlohmann::json& value)
    -> Result<std::vector<commands::ItemPayload>> {
  // An argument that is no array is reported under the field name `items`, whatever the argument
  // itself is called.
  return commands::read_item_payloads(value);
}

auto ostrel::bridge::ArgReader<ostrel::commands::ExistingItem>::read(const nlohmann::json& value)
    -> Result<commands::ExistingItem> {
  // The general reader also accepts objects for new items; those are refused below, and its own
  // failures are replaced by the text about pairs.
  auto payload = commands::read_item_payload(value);
  if (payload) {
    if (auto* existing = std::get_if<commands::ExistingItem>(&payload->value)) return *existing;
  }
  return fail(fmt::format(fmt::runtime(commands::menu_messages::k_not_an_item_pair), describe_value(value)));
}

auto ostrel::bridge::ArgReader<ostrel::commands::MenuPosition>::read(const nlohmann::json& value)
    -> Result<commands::MenuPosition> {
  const auto bad = [&value] {
    return fail(fmt::format(fmt::runtime(commands::menu_messages::k_no_position_form), describe_value(value)));
  };
  // With exactly one key, begin is that entry. {"Logical": {"x": 1.5, "y": 2}} gives true, 1.5 and
  // 2.0; further keys inside the point are ignored.
  if (!value.is_object() || value.size() != 1) return bad();
  const auto entry = value.begin();
  const std::string& form = entry.key();
  const nlohmann::json& point = entry.value();
  const bool logical = form == "Logical";
  if ((!logical && form != "Physical") || !point.is_object() || !point.contains("x") || !point.contains("y"))
    return bad();
  const auto& x = point.at("x");
  const auto& y = point.at("y");
  if (logical) {
    if (!x.is_number() || !y.is_number()) return bad();
    return commands::MenuPosition{true, x.get<double>(), y.get<double>()};
  }
  // Physical coordinates must fit the 32-bit reader; a double holds that range exactly, so the
  // casts below lose nothing.
  auto px = ArgReader<std::int32_t>::read(x);
  auto py = ArgReader<std::int32_t>::read(y);
  if (!px || !py) return bad();
  return commands::MenuPosition{false, static_cast<double>(*px), static_cast<double>(*py)};
}
