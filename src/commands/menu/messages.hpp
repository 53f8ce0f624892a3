#pragma once
// Texts the page sees from the menu group. Placeholders are filled with fmt.
#include <string_view>

namespace ostrel::commands::menu_messages {

inline constexpr std::string_view k_unexpected_kind = "unexpected menu item kind";
inline constexpr std::string_view k_bad_kind =
    "unknown variant `{}`, expected one of `Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, `Icon`";
inline constexpr std::string_view k_no_payload_form = "data did not match any variant of the menu item payload forms";
inline constexpr std::string_view k_no_icon_form = "data did not match any variant of the menu icon forms";
inline constexpr std::string_view k_bad_predefined = "unknown predefined menu item `{}`";
inline constexpr std::string_view k_bad_field = "invalid type for field `{}`: expected {}";
inline constexpr std::string_view k_not_an_object = "invalid type: expected an object";
inline constexpr std::string_view k_not_a_child = "the item is not an item of this menu";
inline constexpr std::string_view k_cycle = "a submenu cannot be an item of itself";
inline constexpr std::string_view k_bad_accelerator = "invalid accelerator `{}`";
inline constexpr std::string_view k_missing_predefined_item = "missing field `item`";
inline constexpr std::string_view k_not_an_item_pair = "invalid type: expected a [rid, kind] pair";
inline constexpr std::string_view k_no_position_form = "data did not match any variant of the position forms";
inline constexpr std::string_view k_unshowable_image = "cannot show an image of {}x{} pixels";  // width, height

}  // namespace ostrel::commands::menu_messages
