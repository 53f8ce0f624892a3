#pragma once
// How the running program was packaged, as told by the 27-byte bundle-type
// marker that the packaging step rewrites in place (see config/bundle_marker).
#include <optional>
#include <string_view>

namespace ostrel {

enum class BundleType { Deb, Rpm, AppImage, Msi, Nsis, App };

inline constexpr std::size_t k_bundle_marker_size = 27;

// Compares the whole marker with the five known values; anything else,
// including a length other than 27, is no bundle type.
[[nodiscard]] constexpr std::optional<BundleType> bundle_type_from_marker(std::string_view marker) {
  if (marker.size() != k_bundle_marker_size) return std::nullopt;
  if (marker == "__SHELL_BUNDLE_TYPE_VAR_DEB") return BundleType::Deb;
  if (marker == "__SHELL_BUNDLE_TYPE_VAR_RPM") return BundleType::Rpm;
  if (marker == "__SHELL_BUNDLE_TYPE_VAR_APP") return BundleType::AppImage;
  if (marker == "__SHELL_BUNDLE_TYPE_VAR_MSI") return BundleType::Msi;
  if (marker == "__SHELL_BUNDLE_TYPE_VAR_NSS") return BundleType::Nsis;
  return std::nullopt;
}

// The name the page and the release manifest use: "deb", "rpm", "appimage",
// "msi", "nsis", "app".
[[nodiscard]] constexpr std::string_view bundle_type_name(BundleType type) {
  switch (type) {
    case BundleType::Deb:
      return "deb";
    case BundleType::Rpm:
      return "rpm";
    case BundleType::AppImage:
      return "appimage";
    case BundleType::Msi:
      return "msi";
    case BundleType::Nsis:
      return "nsis";
    case BundleType::App:
      return "app";
  }
  return "unknown";
}

}  // namespace ostrel
