#pragma once
// The package information: what the updater compares with a release and what
// the page's application commands report.
#include <string>

#include "core/error.hpp"
#include "core/semver.hpp"

namespace ostrel::config {

struct AppPackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// This build's package information; fails only if the compiled-in version
// text does not parse.
[[nodiscard]] Result<AppPackageInfo> build_package_info();

}  // namespace ostrel::config
