#pragma once
// The menu group's arguments as the page sends them: kinds, icons, predefined
// items and item payloads. Pure reading, no GTK.
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/args.hpp"
#include "commands/image/arg.hpp"
#include "commands/shared/resource_table.hpp"
#include "core/error.hpp"

namespace ostrel::commands {

enum class MenuKind { Menu, MenuItem, Predefined, Submenu, Check, Icon };

[[nodiscard]] std::string_view kind_name(MenuKind kind);
[[nodiscard]] std::optional<MenuKind> kind_from_name(std::string_view name);

// The system icon names a page may give instead of an image.
inline constexpr std::size_t k_native_icon_count = 56;
[[nodiscard]] const std::array<std::string_view, k_native_icon_count>& native_icon_names();

struct NativeIcon {
  std::string name;
};
using IconSource = std::variant<NativeIcon, ImageArg>;

// An icon argument: a system icon name, else one of the image forms.
[[nodiscard]] Result<IconSource> read_icon(const nlohmann::json& value);

enum class Predefined {
  Separator,
  Copy,
  Cut,
  Paste,
  SelectAll,
  Undo,
  Redo,
  Minimize,
  Maximize,
  Fullscreen,
  Hide,
  HideOthers,
  ShowAll,
  CloseWindow,
  Quit,
  Services,
  About,
};

struct AboutMetadata {
  std::optional<std::string> name, version, short_version, comments, copyright, license, website, website_label,
      credits;
  std::optional<std::vector<std::string>> authors;
  std::optional<IconSource> icon;
};

struct PredefinedItem {
  Predefined item = Predefined::Separator;
  AboutMetadata about;  // About only
};
[[nodiscard]] Result<PredefinedItem> read_predefined(const nlohmann::json& value);
[[nodiscard]] std::string_view predefined_name(Predefined item);

struct ItemPayload;

// A menu or item to be made. Which fields count depends on `kind`.
struct NewItem {
  MenuKind kind = MenuKind::MenuItem;
  std::optional<std::string> id;
  std::optional<std::string> text;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;
  std::optional<PredefinedItem> predefined;
  std::optional<IconSource> icon;
  std::vector<ItemPayload> items;
  std::optional<std::uint32_t> handler;  // channel callback id
};

// An object the page made earlier, named by resource id and kind.
struct ExistingItem {
  ResourceId rid = 0;
  MenuKind kind = MenuKind::MenuItem;
};

struct ItemPayload {
  std::variant<ExistingItem, NewItem> value;
};

// One element of `items`: the first form that fits, in the order existing
// item, predefined, check, submenu, icon, plain item.
[[nodiscard]] Result<ItemPayload> read_item_payload(const nlohmann::json& value);

[[nodiscard]] Result<std::vector<ItemPayload>> read_item_payloads(const nlohmann::json& value);

// The `options` of `new` for `kind`: every field optional, each read with
// its own type.
[[nodiscard]] Result<NewItem> read_new_options(MenuKind kind, const nlohmann::json& options);

// Where a context menu opens: {"Physical": {x, y}} in physical pixels or
// {"Logical": {x, y}}.
struct MenuPosition {
  bool logical = false;
  double x = 0;
  double y = 0;
};

}  // namespace ostrel::commands

// The bridge's argument readers for the menu types, specialised from the
// global namespace: this folder opens no namespace but its own.

template <>
struct ostrel::bridge::ArgReader<ostrel::commands::MenuPosition> {
  static Result<commands::MenuPosition> read(const nlohmann::json& value);
};

template <>
struct ostrel::bridge::ArgReader<ostrel::commands::MenuKind> {
  static Result<commands::MenuKind> read(const nlohmann::json& value);
};
template <>
struct ostrel::bridge::ArgReader<ostrel::commands::ItemPayload> {
  static Result<commands::ItemPayload> read(const nlohmann::json& value) { return commands::read_item_payload(value); }
};
template <>
struct ostrel::bridge::ArgReader<std::vector<ostrel::commands::ItemPayload>> {
  static Result<std::vector<commands::ItemPayload>> read(const nlohmann::json& value);
};
template <>
struct ostrel::bridge::ArgReader<ostrel::commands::ExistingItem> {
  static Result<commands::ExistingItem> read(const nlohmann::json& value);
};
template <>
struct ostrel::bridge::ArgReader<ostrel::commands::IconSource> {
  static Result<commands::IconSource> read(const nlohmann::json& value) { return commands::read_icon(value); }
};
