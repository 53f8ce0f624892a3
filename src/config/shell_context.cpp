#include "config/shell_context.hpp"

namespace ostrel::config {

Result<ShellContext> build_shell_context() {
  auto config = build_shell_config();
  if (!config) return std::unexpected(config.error());
  auto package = build_package_info();
  if (!package) return std::unexpected(package.error());
  auto permissions = permissions::build_permission_table();
  if (!permissions) return std::unexpected(permissions.error());
  return ShellContext{
      .config = std::move(*config),
      .package_info = std::move(*package),
      .default_window_icon = default_window_icon(),
      .assets = AssetTable{},
      .permissions = std::move(*permissions),
  };
}

}  // namespace ostrel::config
