/*
 * Keeps the group's error texts in one place as constants; the code that fails fills the
 * placeholders in order and returns the text as an error. The menu code formats them through
 * fmt::runtime, which puts off checking the placeholders until the text is built: one placeholder
 * more than the arguments given then throws instead of failing to compile.
 */
#pragma once
// Texts the page sees from the menu group. Placeholders are filled with fmt.
#include <string_view>

namespace ostrel::commands::menu_messages {

inline constexpr std::string_view k_unexpected_kind = "unexpected menu item kind";
// The list repeats k_kind_names of payload.cpp by hand; a kind added there has to be added here
// too.
inline constexpr std::string_view k_bad_kind =
    "unknown variant `{}`, expected one of `Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, `Icon`";
inline constexpr std::string_view k_no_payload_form =
    "invalid value: {}, expected a menu item: an existing item [rid, kind], or an object with `item` (a predefined "
    "item) or `text` (a check item, submenu, icon item or plain item)";  // what came
inline constexpr std::string_view k_no_icon_form =
    "invalid value: {}, expected a menu icon: a system icon name or an image";  // what came
inline constexpr std::string_view k_bad_predefined = "unknown predefined menu item `{}`";
// A number given for `text` reads "invalid type for field `text`: number, expected a string".
inline constexpr std::string_view k_bad_field =
    "invalid type for field `{}`: {}, expected {}";  // field, JSON type, expected
inline constexpr std::string_view k_not_an_object = "invalid type: {}, expected an object";  // JSON type
inline constexpr std::string_view k_not_a_child = "the item is not an item of this menu";
inline constexpr std::string_view k_cycle = "a submenu cannot be an item of itself";
inline constexpr std::string_view k_too_deep = "menus cannot nest more than {} levels deep";  // the limit
inline constexpr std::string_view k_bad_accelerator = "invalid accelerator `{}`";
inline constexpr std::string_view k_missing_predefined_item = "missing field `item`";
inline constexpr std::string_view k_not_an_item_pair =
    "invalid value: {}, expected an existing item [rid, kind]";  // what came
inline constexpr std::string_view k_no_position_form =
    "invalid value: {}, expected a position: an object with one key, `Physical` (integers `x` and `y`) or "
    "`Logical` (numbers `x` and `y`)";                                                          // what came
inline constexpr std::string_view k_unshowable_image = "cannot show an image of {}x{} pixels";  // width, height

}  // namespace ostrel::commands::menu_messages
