// Reading the menu group's arguments: kinds, icons, predefined items, item
// payloads and the order in which their forms are tried.
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "bridge/args.hpp"
#include "commands/menu/accelerator.hpp"
#include "commands/menu/messages.hpp"
#include "commands/menu/payload.hpp"

namespace ostrel::commands {
namespace {

using nlohmann::json;
// Builds the expected text from the same format constant that holds the wording, so most payload
// tests below pin only how a wrong shape is described. fmt::runtime is needed because fmt
// otherwise checks a format string at compile time.
std::string no_payload(std::string_view what) {
  return fmt::format(fmt::runtime(menu_messages::k_no_payload_form), what);
}

// Sends each kind through kind_name and back through the argument reader, so the two directions
// cannot drift apart.
TEST(MenuKind, NamesRoundTripAndOthersFail) {
  for (auto kind :
       {MenuKind::Menu, MenuKind::MenuItem, MenuKind::Predefined, MenuKind::Submenu, MenuKind::Check, MenuKind::Icon}) {
    auto read = bridge::ArgReader<MenuKind>::read(json(kind_name(kind)));
    // A fatal check, because dereferencing a failed result on the next line would be undefined.
    ASSERT_TRUE(read) << kind_name(kind);
    EXPECT_EQ(*read, kind);
  }
  // "menu" differs only in case and "Separator" is a predefined item's name rather than a kind. A
  // number and null get the same kind of message as unknown text, not a type error.
  for (const json& bad : {json("menu"), json("Separator"), json(3), json(nullptr)}) {
    auto read = bridge::ArgReader<MenuKind>::read(bad);
    ASSERT_FALSE(read) << bad.dump();
    EXPECT_TRUE(read.error().message.starts_with("unknown variant `")) << read.error().message;
  }
}

TEST(MenuIcon, TheFiftySixSystemNamesAreIconsOtherTextIsAPath) {
  const auto& names = native_icon_names();
  // The set drops repeats, so this counts distinct names: one name listed twice in place of
  // another would leave 55.
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), 56U);
  for (auto name : names) {
    auto icon = read_icon(json(name));
    ASSERT_TRUE(icon && std::holds_alternative<NativeIcon>(*icon)) << name;
    EXPECT_EQ(std::get<NativeIcon>(*icon).name, name);
  }
  // Names match exactly: any other text is a file path.
  for (const char* path : {"add", "Add ", "/usr/share/icons/a.png", ""}) {
    // None of these is refused, not even the empty string. A wrong case or a trailing space is
    // enough to turn a system name into a path.
    auto icon = read_icon(json(path));
    ASSERT_TRUE(icon && std::holds_alternative<ImageArg>(*icon)) << path;
    EXPECT_TRUE(std::holds_alternative<ImageArg::FilePath>(std::get<ImageArg>(*icon).form)) << path;
  }
}

TEST(MenuIcon, ImageFormsAndShapesThatFitNone) {
  // Gives the position of the matched alternative inside the image variant. A failed read and a
  // system icon both become nullopt, so a wrong result shows up as a failed comparison instead of
  // an exception. Reordering the variant's alternatives changes these numbers.
  const auto form_index = [](const json& value) -> std::optional<std::size_t> {
    auto icon = read_icon(value);
    if (!icon || !std::holds_alternative<ImageArg>(*icon)) return std::nullopt;
    return std::get<ImageArg>(*icon).form.index();
  };
  // 4000000000 is above the signed 32-bit maximum of 2147483647 but below the unsigned one of
  // 4294967295, so a signed 32-bit read would break this case.
  EXPECT_EQ(form_index(json(4000000000U)), 0U);
  // One pixel of width 1 and height 1 takes 1 * 1 * 4 = 4 bytes, which is the length given here.
  EXPECT_EQ(form_index(json{{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}), 1U);
  EXPECT_EQ(form_index(json{137, 80, 78, 71}), 3U);

  // The message describes the shape that came, not the field at fault: 300 and 256 do not fit in a
  // byte, yet only the keys or the array length are reported. Keys appear in alphabetical order
  // because nlohmann::json keeps its objects sorted, hence `height` before `rgba`. A single
  // element or key takes the singular wording.
  const auto bad_icons = std::to_array<std::pair<json, const char*>>({
      {json(true), "true"},
      {json::object(), "an empty object"},
      {json{{"rgba", {1}}, {"width", 1}}, "an object with the keys `rgba`, `width`"},
      {json{{"rgba", {300}}, {"width", 1}, {"height", 1}}, "an object with the keys `height`, `rgba`, `width`"},
      {json{1, 256}, "an array of 2 elements"},
      {json{"a"}, "an array of 1 element"},
      {json(-1), "-1"},
  });
  for (const auto& [bad, what] : bad_icons) {
    auto icon = read_icon(bad);
    ASSERT_FALSE(icon) << bad.dump();
    EXPECT_EQ(icon.error().message,
              fmt::format("invalid value: {}, expected a menu icon: a system icon name or an image", what))
        << bad.dump();
  }
}

TEST(MenuPredefined, EveryNameAndTheAboutObject) {
  // Lists the items written as a bare string. About is left out because it is read below from an
  // object that carries its details.
  const auto names = std::to_array<std::pair<const char*, Predefined>>({{"Separator", Predefined::Separator},
                                                                        {"Copy", Predefined::Copy},
                                                                        {"Cut", Predefined::Cut},
                                                                        {"Paste", Predefined::Paste},
                                                                        {"SelectAll", Predefined::SelectAll},
                                                                        {"Undo", Predefined::Undo},
                                                                        {"Redo", Predefined::Redo},
                                                                        {"Minimize", Predefined::Minimize},
                                                                        {"Maximize", Predefined::Maximize},
                                                                        {"Fullscreen", Predefined::Fullscreen},
                                                                        {"Hide", Predefined::Hide},
                                                                        {"HideOthers", Predefined::HideOthers},
                                                                        {"ShowAll", Predefined::ShowAll},
                                                                        {"CloseWindow", Predefined::CloseWindow},
                                                                        {"Quit", Predefined::Quit},
                                                                        {"Services", Predefined::Services}});
  for (const auto& [name, item] : names) {
    auto read = read_predefined(json(name));
    ASSERT_TRUE(read) << name;
    EXPECT_EQ(read->item, item) << name;
    // The reverse lookup must give the same spelling, so a name changed on one side only fails
    // here.
    EXPECT_EQ(predefined_name(item), name);
  }
  // The single key `About` selects the item and its value holds the details. In nlohmann's brace
  // syntax a list becomes an object only when every element is a pair led by a string, so {"A",
  // "B"} stays an array of two authors.
  auto about = read_predefined(json{{"About",
                                     {{"name", "Ostrel"},
                                      {"version", "1.27.1"},
                                      {"shortVersion", "1.27"},
                                      {"authors", {"A", "B"}},
                                      {"websiteLabel", "site"},
                                      {"icon", "Info"}}}});
  ASSERT_TRUE(about);
  EXPECT_EQ(about->item, Predefined::About);
  EXPECT_EQ(about->about.name, "Ostrel");
  EXPECT_EQ(about->about.short_version, "1.27");
  EXPECT_EQ(about->about.website_label, "site");
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(about->about.authors, (std::vector<std::string>{"A", "B"}));
  ASSERT_TRUE(about->about.icon.has_value());
  // The icon inside About follows the same rule as a menu icon: a system name gives a NativeIcon,
  // not a path.
  EXPECT_TRUE(std::holds_alternative<NativeIcon>(*about->about.icon));
  // Null details are accepted, so none of the About fields is required.
  EXPECT_TRUE(read_predefined(json{{"About", nullptr}}));

  // In turn: wrong case, unknown name, not a string, `authors` as text instead of an array, and an
  // object with two keys where just one may select the item.
  for (const json& bad :
       {json("copy"), json("Bogus"), json(1), json{{"About", {{"authors", "A"}}}}, json{{"About", {}}, {"Copy", {}}}}) {
    EXPECT_FALSE(read_predefined(bad)) << bad.dump();
  }
}

// Which form a payload takes, by its kind.
std::optional<MenuKind> form_of(const json& payload) {
  // A failed read becomes nullopt, which never equals a kind, so the table test reports the
  // payload and goes on with the next case.
  auto read = read_item_payload(payload);
  if (!read) return std::nullopt;
  // An existing item carries the kind the caller named, while a new item carries the kind that the
  // matching form chose.
  if (const auto* existing = std::get_if<ExistingItem>(&read->value)) return existing->kind;
  return std::get<NewItem>(read->value).kind;
}

TEST(MenuPayload, EachFormAndTheOrderTheyAreTriedIn) {
  struct Case {
    json payload;
    MenuKind kind;
  };
  // A two-element array refers to an existing item. Objects are tried as predefined, check,
  // submenu, icon and then plain item. The presence of `checked` decides, not its value: false
  // still makes a check item, ahead of `items` and `icon`. With "yes" the check form does not fit,
  // and `text` alone still makes a plain item.
  const auto cases = std::to_array<Case>({
      {json{7, "Check"}, MenuKind::Check},
      {json{7, "Menu"}, MenuKind::Menu},
      {{{"item", "Copy"}}, MenuKind::Predefined},
      {{{"text", "Bold"}, {"checked", true}}, MenuKind::Check},
      {{{"text", "File"}, {"items", json::array()}}, MenuKind::Submenu},
      {{{"text", "Open"}, {"icon", "Folder"}}, MenuKind::Icon},
      {{{"text", "Open"}}, MenuKind::MenuItem},
      // Earlier forms win when a payload fits several.
      {{{"item", "Copy"}, {"text", "x"}, {"checked", true}, {"items", json::array()}}, MenuKind::Predefined},
      {{{"text", "x"}, {"checked", false}, {"items", json::array()}, {"icon", "Add"}}, MenuKind::Check},
      {{{"text", "x"}, {"items", json::array()}, {"icon", "Add"}}, MenuKind::Submenu},
      // A field of another type makes its form not fit; a later one may.
      {{{"text", "x"}, {"checked", "yes"}}, MenuKind::MenuItem},
      {{{"text", "x"}, {"icon", json::object()}}, MenuKind::MenuItem},
      {{{"text", "x"}, {"icon", nullptr}}, MenuKind::MenuItem},
      {{{"item", "Bogus"}, {"text", "x"}}, MenuKind::MenuItem},
  });
  for (const auto& c : cases) {
    EXPECT_EQ(form_of(c.payload), c.kind) << c.payload.dump();
  }
}

TEST(MenuPayload, FieldsOfEachForm) {
  // The text keeps its `&` at this stage, so reading does not convert the mnemonic. The handler
  // arrives as text with a channel prefix, and only the number after it is stored:
  // "__CHANNEL__:42" gives 42.
  auto check = read_item_payload(json{{"id", "bold"},
                                      {"text", "&Bold"},
                                      {"checked", true},
                                      {"enabled", false},
                                      {"accelerator", "Ctrl+B"},
                                      {"handler", "__CHANNEL__:42"}});
  ASSERT_TRUE(check);
  // This refers into `check`, which must stay alive while the fields are examined.
  const auto& item = std::get<NewItem>(check->value);
  EXPECT_EQ(item.id, "bold");
  EXPECT_EQ(item.text, "&Bold");
  EXPECT_TRUE(item.checked);
  EXPECT_FALSE(item.enabled);
  EXPECT_EQ(item.accelerator, "Ctrl+B");
  EXPECT_EQ(item.handler, 42U);

  // Children go through the same forms as a top-level payload, so new, predefined and existing
  // items can be mixed in one list. The doubled braces make an object with one key, while {5,
  // "MenuItem"} stays an array.
  auto submenu = read_item_payload(
      json{{"text", "File"}, {"items", {{{"text", "Open"}}, {{"item", "Separator"}}, {5, "MenuItem"}}}});
  ASSERT_TRUE(submenu);
  const auto& items = std::get<NewItem>(submenu->value).items;
  // Fatal, because the lines below index the list. They also rely on the children keeping the
  // order in which they were given.
  ASSERT_EQ(items.size(), 3U);
  EXPECT_EQ(std::get<NewItem>(items[0].value).kind, MenuKind::MenuItem);
  EXPECT_EQ(std::get<NewItem>(items[1].value).predefined->item, Predefined::Separator);
  EXPECT_EQ(std::get<ExistingItem>(items[2].value).rid, 5U);

  auto plain = read_item_payload(json{{"text", "Open"}});
  ASSERT_TRUE(plain);
  // Leaving out `enabled` means enabled, and a missing id stays empty at this point instead of
  // being made up.
  EXPECT_TRUE(std::get<NewItem>(plain->value).enabled);
  EXPECT_FALSE(std::get<NewItem>(plain->value).id.has_value());
}

// A shape no form fits is named with the forms expected; a form whose fields
// are there but one of them is wrong says which.
TEST(MenuPayload, ShapesThatFitNoFormSayWhatCameAndWhatWasExpected) {
  // An unknown kind, a negative rid or a third element all stop an array from being an existing
  // item, and then only its length is reported. For objects at most six keys are named: `g` is
  // inserted first but sorts last, so it becomes the dots. `enabled` of the wrong type is an error
  // here, unlike a wrong `checked` or `icon`, which only rules out its own form. 0 does not count
  // as false.
  const auto cases = std::to_array<std::pair<json, std::string>>({
      {json(42), no_payload("42")},
      {json("Copy"), no_payload("\"Copy\"")},
      {json::object(), no_payload("an empty object")},
      {json{{"id", "x"}}, no_payload("an object with the key `id`")},
      {json{1}, no_payload("an array of 1 element")},
      {json{1, "Nope"}, no_payload("an array of 2 elements")},
      {json{-1, "MenuItem"}, no_payload("an array of 2 elements")},
      {json{1, "MenuItem", 2}, no_payload("an array of 3 elements")},
      {json{{"g", 1}, {"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}, {"f", 1}},
       "invalid value: an object with the keys `a`, `b`, `c`, `d`, `e`, `f`, ..., expected a menu item: an existing "
       "item [rid, kind], or an object with `item` (a predefined item) or `text` (a check item, submenu, icon item or "
       "plain item)"},
      {json{{"text", 5}}, "invalid type for field `text`: number, expected a string"},
      {json{{"text", "x"}, {"handler", "7"}},
       "invalid channel value `7`, expected a string in the `__CHANNEL__:ID` format"},
      {json{{"text", "x"}, {"enabled", "no"}}, "invalid type for field `enabled`: string, expected a boolean"},
      {json{{"text", "y"}, {"checked", true}, {"enabled", 0}},
       "invalid type for field `enabled`: number, expected a boolean"},
  });
  for (const auto& [bad, message] : cases) {
    auto read = read_item_payload(bad);
    ASSERT_FALSE(read) << bad.dump();
    EXPECT_EQ(read.error().message, message) << bad.dump();
  }
}

TEST(MenuPayload, ArgumentFailuresAreWrappedWithKeyAndCommand) {
  app::InvokeRequest request;
  request.command = "append";
  // The first child is valid and the second has no `text`, so one bad element fails the whole
  // list. The message is that element's own, placed behind the argument and command names.
  request.body = json{{"rid", 1}, {"kind", "Menu"}, {"items", {{{"text", "ok"}}, {{"id", "no text"}}}}};
  auto items = bridge::Args(request).required<std::vector<ItemPayload>>("items");
  ASSERT_FALSE(items);
  EXPECT_EQ(items.error().message,
            "invalid args `items` for command `append`: " + no_payload("an object with the key `id`"));

  // The command stays `append` and only the body changes, so the prefix must name the new key
  // `kind`.
  request.body = json{{"kind", "Tray"}};
  auto kind = bridge::Args(request).required<MenuKind>("kind");
  ASSERT_FALSE(kind);
  // Only the start is compared, which leaves the list of accepted kinds after it free to change.
  EXPECT_TRUE(kind.error().message.starts_with("invalid args `kind` for command `append`: unknown variant `Tray`"));
}

TEST(MenuOptions, NewReadsItsOptionsPerKind) {
  // Here the kind is given by the caller, so options are read for that kind and no form is guessed
  // from the keys.
  auto predefined = read_new_options(MenuKind::Predefined, json{{"item", {{"About", {{"name", "X"}}}}}});
  ASSERT_TRUE(predefined);
  EXPECT_EQ(predefined->predefined->item, Predefined::About);
  // A predefined item cannot be made without `item`, so empty and null options fail. For the plain
  // item below, null simply means defaults.
  EXPECT_FALSE(read_new_options(MenuKind::Predefined, json::object()));
  EXPECT_FALSE(read_new_options(MenuKind::Predefined, nullptr));

  auto menu = read_new_options(MenuKind::Menu, json{{"id", "app"}, {"items", {{{"text", "A"}}, {{"item", "Quit"}}}}});
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->id, "app");
  EXPECT_EQ(menu->items.size(), 2U);

  auto empty = read_new_options(MenuKind::MenuItem, nullptr);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->enabled);
  EXPECT_FALSE(empty->text.has_value());

  // The kind is already fixed, so there is no later form to fall back on. `icon` set to true is an
  // error here, whereas in a payload an unfit icon only led to a plain item. A child that fits no
  // form and options that are not an object fail too.
  for (const json& bad : {json{{"enabled", 1}}, json{{"items", {{{"bogus", 1}}}}}, json{{"icon", true}}, json(3)}) {
    EXPECT_FALSE(read_new_options(MenuKind::Submenu, bad)) << bad.dump();
  }
}

TEST(MenuPosition, PhysicalAndLogicalForms) {
  // Physical coordinates must be whole numbers but may be negative.
  auto physical = bridge::ArgReader<MenuPosition>::read(json{{"Physical", {{"x", -5}, {"y", 40}}}});
  ASSERT_TRUE(physical);
  EXPECT_FALSE(physical->logical);
  EXPECT_EQ(physical->x, -5);
  // Logical coordinates accept a fraction and a whole number side by side, here 1.5 and 2.
  auto logical = bridge::ArgReader<MenuPosition>::read(json{{"Logical", {{"x", 1.5}, {"y", 2}}}});
  ASSERT_TRUE(logical);
  EXPECT_TRUE(logical->logical);
  EXPECT_EQ(logical->x, 1.5);
  // A fraction is refused under `Physical` and a missing `y` under `Logical`, yet both messages
  // name only the outer key. Bare `x` and `y` fail as well, because the unit must be stated by the
  // wrapping key.
  const auto bad_positions = std::to_array<std::pair<json, const char*>>({
      {json{{"Physical", {{"x", 1.5}, {"y", 2}}}}, "an object with the key `Physical`"},
      {json{{"Screen", {{"x", 1}, {"y", 2}}}}, "an object with the key `Screen`"},
      {json{{"Logical", {{"x", 1}}}}, "an object with the key `Logical`"},
      {json{{"x", 1}, {"y", 2}}, "an object with the keys `x`, `y`"},
      {json(1), "1"},
  });
  for (const auto& [bad, what] : bad_positions) {
    auto read = bridge::ArgReader<MenuPosition>::read(bad);
    ASSERT_FALSE(read) << bad.dump();
    EXPECT_EQ(read.error().message,
              fmt::format("invalid value: {}, expected a position: an object with one key, `Physical` (integers `x` "
                          "and `y`) or `Logical` (numbers `x` and `y`)",
                          what));
  }
}

TEST(MenuAccelerator, ModifiersAndKeys) {
  struct Case {
    const char* text;
    guint key;
    unsigned modifiers;
  };
  // Modifier names ignore case, and `-` separates as well as `+`. Letters give the lower-case key
  // value even with Shift: "ctrl+shift+z" yields GDK_KEY_z plus the Shift bit, not GDK_KEY_Z. In
  // "Ctrl++" the first plus separates and the second is the key. A key alone is valid and has
  // modifiers 0.
  const auto cases = std::to_array<Case>({
      {"CmdOrCtrl+S", GDK_KEY_s, GDK_CONTROL_MASK},
      {"ctrl+shift+z", GDK_KEY_z, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
      {"Alt+F4", GDK_KEY_F4, GDK_MOD1_MASK},
      {"Super+KeyA", GDK_KEY_a, GDK_SUPER_MASK},
      {"Ctrl+Digit1", GDK_KEY_1, GDK_CONTROL_MASK},
      {"Ctrl++", GDK_KEY_plus, GDK_CONTROL_MASK},
      {"Ctrl-Shift-ArrowUp", GDK_KEY_Up, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
      {"F12", GDK_KEY_F12, 0},
      {"Shift+Enter", GDK_KEY_Return, GDK_SHIFT_MASK},
  });
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->key, c.key) << c.text;
    EXPECT_EQ(static_cast<unsigned>(parsed->modifiers), c.modifiers) << c.text;
  }
  // "Ctrl+" ends after its separator, so unlike "Ctrl++" it has no key. Modifiers without a key,
  // unknown modifiers and unknown keys fail too, and the message quotes the whole input instead of
  // the faulty part.
  for (const char* bad : {"", "Ctrl+", "Hyper+A", "Ctrl+Shift", "Ctrl+NoSuchKey", "F99"}) {
    auto parsed = parse_accelerator(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_EQ(parsed.error().message, fmt::format("invalid accelerator `{}`", bad));
  }
}

TEST(MenuText, UnderscoreOrAmpersandMarksTheMnemonic) {
  // GTK reads `_` as the mnemonic mark and `__` as a literal underscore. Only the first mark
  // counts: in "&One &Two" the second `&` stays as text, and in "_One _Two" the second underscore
  // is doubled so that it is shown. `&&` becomes one `&`. A trailing `_` has no letter to mark, so
  // "End_" becomes "End__", while existing double underscores stay as they are.
  const auto cases = std::to_array<std::pair<const char*, const char*>>({{"&File", "_File"},
                                                                         {"_File", "_File"},
                                                                         {"Save &As", "Save _As"},
                                                                         {"Save _As", "Save _As"},
                                                                         {"File", "File"},
                                                                         {"Fish && Chips", "Fish & Chips"},
                                                                         {"snake__case", "snake__case"},
                                                                         {"snake_case", "snake_case"},
                                                                         {"&One &Two", "_One &Two"},
                                                                         {"_One _Two", "_One __Two"},
                                                                         {"&One _Two", "_One __Two"},
                                                                         {"__init__", "__init__"},
                                                                         {"End&", "End&"},
                                                                         {"End_", "End__"},
                                                                         {"", ""}});
  for (const auto& [text, label] : cases) EXPECT_EQ(mnemonic_label(text), label) << text;
}

}  // namespace
}  // namespace ostrel::commands
