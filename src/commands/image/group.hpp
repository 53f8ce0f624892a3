#pragma once
#include <memory>
#include <string_view>

#include "app/plugin.hpp"

namespace ostrel::commands {

inline constexpr std::string_view k_from_bytes_unsupported =
    "from_bytes is only supported if the `image-ico` or `image-png` build features are enabled";
inline constexpr std::string_view k_from_path_unsupported =
    "from_path is only supported if the `image-ico` or `image-png` build features are enabled";

// The image group: new, rgba and size on the calling web view's resource
// table; from_bytes and from_path fail, as the shell decodes no image files.
[[nodiscard]] std::shared_ptr<app::Plugin> make_image_plugin();

}  // namespace ostrel::commands
