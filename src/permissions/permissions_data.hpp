#pragma once
// The permission table's content as flat rows. The build generates the
// definitions of these functions from data/permissions.json
// (data/generate_permissions.py); build_permission_table() turns the rows into
// a PermissionTable.
#include <cstddef>
#include <span>
#include <string_view>

namespace ostrel::permissions::table_data {

// One capability: where its grants apply.
struct CapabilityRow {
  std::string_view identifier;
  bool remote;                          // false: local pages only
  std::string_view remote_url_pattern;  // the URL pattern when remote
  std::span<const std::string_view> windows;
  std::span<const std::string_view> webviews;
};

// A command key granted (or denied) by the capability at that index.
struct GrantRow {
  std::string_view command_key;
  std::size_t capability;
};

struct PermissionRow {
  std::string_view identifier;                // "allow-inner-size"
  std::span<const std::string_view> allowed;  // command names
  std::span<const std::string_view> denied;
};

struct GroupRow {
  std::string_view name;  // "core:window"
  std::span<const std::string_view> default_set;
  std::span<const PermissionRow> permissions;
};

[[nodiscard]] std::span<const CapabilityRow> capabilities();
[[nodiscard]] std::span<const GrantRow> allowed();
[[nodiscard]] std::span<const GrantRow> denied();
[[nodiscard]] std::span<const GroupRow> groups();

}  // namespace ostrel::permissions::table_data
