/*
 * Turns an item's icon argument into what a GTK image can show: a freedesktop theme name for a
 * system icon name, or a 16 by 16 pixbuf for an image. resolve_icon picks the way by the variant
 * it is given; the image way resolves the argument against the resource table, copies the pixels
 * into a pixbuf and scales that. A failure at one step ends the work and is handed back unchanged.
 */
#include "commands/menu/icons.hpp"

#include <fmt/format.h>

#include <array>

#include "commands/menu/messages.hpp"
#include "core/error.hpp"

namespace ostrel::commands {
namespace {

// Menu icons are drawn at this size whatever the pixels given.
constexpr std::uint32_t k_menu_icon_size = 16;

constexpr std::array<std::pair<std::string_view, std::string_view>, 30> k_theme_icons{{
    {"Add", "list-add"},
    {"Advanced", "preferences-other"},
    {"Bluetooth", "bluetooth"},
    {"Bookmarks", "user-bookmarks"},
    {"Caution", "dialog-warning"},
    {"Computer", "computer"},
    {"EnterFullScreen", "view-fullscreen"},
    {"ExitFullScreen", "view-restore"},
    {"Folder", "folder"},
    {"GoLeft", "go-previous"},
    {"GoRight", "go-next"},
    {"Home", "go-home"},
    {"Info", "dialog-information"},
    {"LockLocked", "changes-prevent"},
    {"LockUnlocked", "changes-allow"},
    {"Network", "network-workgroup"},
    {"PreferencesGeneral", "preferences-system"},
    {"Refresh", "view-refresh"},
    {"RefreshFreestanding", "view-refresh"},
    {"Remove", "list-remove"},
    {"Share", "emblem-shared"},
    {"StatusAvailable", "user-available"},
    {"StatusUnavailable", "user-busy"},
    {"StatusNone", "user-offline"},
    {"StopProgress", "process-stop"},
    {"StopProgressFreestanding", "process-stop"},
    {"TrashEmpty", "user-trash"},
    {"TrashFull", "user-trash-full"},
    {"User", "avatar-default"},
    {"UserGroup", "system-users"},
}};

}  // namespace

std::string_view theme_icon_for(std::string_view native_name) {
  for (const auto& [native, theme] : k_theme_icons)
    if (native == native_name) return theme;
  return {};
}

Result<GObjectPtr<GdkPixbuf>> pixbuf_of(const Image& image) {
  // The upper bound keeps the int arguments below in range: 8192 pixels a side make a row of 32768
  // bytes and an image of 268435456, both under the int limit.
  if (image.width() == 0 || image.height() == 0 || image.width() > 8192 || image.height() > 8192)
    return fail(fmt::format(fmt::runtime(menu_messages::k_unshowable_image), image.width(), image.height()));
  GBytes* bytes = g_bytes_new(image.rgba().data(), image.rgba().size());
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width()),
                                static_cast<int>(image.height()), static_cast<int>(image.width() * 4)));
  // The pixbuf holds its own reference to the copied bytes; if ours stayed, the copy would never
  // be freed.
  g_bytes_unref(bytes);
  return pixbuf;
}

Result<GObjectPtr<GdkPixbuf>> menu_pixbuf(const Image& image) {
  auto pixbuf = pixbuf_of(image);
  if (!pixbuf) return pixbuf;
  if (image.width() == k_menu_icon_size && image.height() == k_menu_icon_size) return pixbuf;
  // Sets both sides outright without keeping proportions: 32 by 16 pixels come out as 16 by 16,
  // squeezed sideways.
  return GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_scale_simple(pixbuf->get(), int{k_menu_icon_size}, int{k_menu_icon_size}, GDK_INTERP_BILINEAR));
}

Result<ResolvedIcon> resolve_icon(const IconSource& icon, const ResourceTable& table) {
  // A system name without a theme icon is no failure; the result then has an empty icon_name.
  if (const auto* native = std::get_if<NativeIcon>(&icon))
    return ResolvedIcon{std::string(theme_icon_for(native->name)), {}};
  auto image = OSTREL_TRY(resolve_image(std::get<ImageArg>(icon), table));
  auto pixbuf = OSTREL_TRY(menu_pixbuf(*image));
  return ResolvedIcon{{}, std::move(pixbuf)};
}

}  // namespace ostrel::commands
