/*
 * Gathers configuration, package information, permissions, icon and assets into one context. The
 * steps that can fail run first, and the first failure ends the build without a context.
 */
#include "config/shell_context.hpp"

#include "core/error.hpp"

namespace ostrel::config {

Result<ShellContext> build_shell_context() {
  auto config = OSTREL_TRY(build_shell_config());
  auto package = OSTREL_TRY(build_package_info());
  auto permissions = OSTREL_TRY(permissions::build_permission_table());
  return ShellContext{
      .config = std::move(config),
      .package_info = std::move(package),
      .default_window_icon = default_window_icon(),
      .assets = AssetTable{},
      .permissions = std::move(permissions),
  };
}

}  // namespace ostrel::config
