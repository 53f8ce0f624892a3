/*
 * Assembles the package record from fixed texts and the compiled-in version, which is parsed first
 * so that a bad version yields a failure and no record.
 */
#include "config/package_info.hpp"

#include "config/compiled_values.hpp"
#include "core/error.hpp"

namespace ostrel::config {

Result<AppPackageInfo> build_package_info() {
  auto version = OSTREL_TRY(SemVer::parse(compiled::k_version));
  return AppPackageInfo{
      .name = "Ostrel",
      .version = std::move(version),
      .authors = "Ostrel Team",
      .description = "Desktop shell for Ostrel",
      .package_name = "ostrel-desktop",
  };
}

}  // namespace ostrel::config
