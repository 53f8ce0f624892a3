#include "config/package_info.hpp"

namespace ostrel::config {

Result<AppPackageInfo> build_package_info() {
  auto version = SemVer::parse("1.27.1");
  if (!version) return std::unexpected(version.error());
  return AppPackageInfo{
      .name = "Ostrel",
      .version = std::move(*version),
      .authors = "Ostrel Team",
      .description = "Desktop shell for Ostrel",
      .package_name = "ostrel-desktop",
  };
}

}  // namespace ostrel::config
