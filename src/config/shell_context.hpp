#pragma once
// The record built once at start-up and read-only afterwards: configuration,
// package information, default window icon, asset table and permission table.
#include "config/assets.hpp"
#include "config/default_icon.hpp"
#include "config/package_info.hpp"
#include "config/shell_config.hpp"
#include "core/error.hpp"
#include "permissions/permissions.hpp"

namespace ostrel::config {

struct ShellContext {
  ShellConfig config;
  AppPackageInfo package_info;
  WindowIcon default_window_icon;
  AssetTable assets;
  permissions::PermissionTable permissions;
};

// Builds the context from the compiled-in values. The values are constants,
// so this fails only if the build itself is broken (a URL or the version not
// parsing); the caller reports that and stops.
[[nodiscard]] Result<ShellContext> build_shell_context();

}  // namespace ostrel::config
