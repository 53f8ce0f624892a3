#pragma once
// Icons of menu items as GTK shows them.
#include <string_view>

#include "app/invoke.hpp"
#include "commands/menu/model.hpp"

namespace ostrel::commands {

// The freedesktop icon name shown for a system icon name; empty for the
// names no theme icon stands in for.
[[nodiscard]] std::string_view theme_icon_for(std::string_view native_name);

// An image's pixels for GTK, as they are and at menu icon size.
[[nodiscard]] Result<GObjectPtr<GdkPixbuf>> pixbuf_of(const Image& image);
[[nodiscard]] Result<GObjectPtr<GdkPixbuf>> menu_pixbuf(const Image& image);

// An icon argument resolved against the calling web view's table: the image
// argument's failures, or the icon.
[[nodiscard]] Result<ResolvedIcon> resolve_icon(const IconSource& icon, const ResourceTable& table);

}  // namespace ostrel::commands
