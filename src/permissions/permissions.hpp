#pragma once
// The compiled-in permission table and the check of one command request
// against it.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "permissions/origin_class.hpp"
#include "permissions/url_pattern.hpp"

namespace ostrel::permissions {

struct LocalContext {
  friend bool operator==(const LocalContext&, const LocalContext&) = default;
};
struct RemoteContext {
  UrlPattern url_pattern;
};
// Which pages a grant entry applies to.
using ExecutionContext = std::variant<LocalContext, RemoteContext>;

struct GrantEntry {
  ExecutionContext context;
  std::vector<std::string> window_patterns;   // globs over window labels
  std::vector<std::string> webview_patterns;  // globs over web view labels
  std::optional<std::uint64_t> scope;         // key into PermissionTable::command_scopes
};

// Values a command handler may consult to narrow what a grant allows.
struct Scope {
  std::vector<nlohmann::json> allowed;
  std::vector<nlohmann::json> denied;
};

struct Permission {
  std::string identifier;                     // "allow-inner-size"
  std::vector<std::string> allowed_commands;  // command names
  std::vector<std::string> denied_commands;
};

struct PermissionDefinitions {
  std::vector<std::string> default_set;
  std::vector<Permission> permissions;
};

using GrantMap = std::map<std::string, std::vector<GrantEntry>, std::less<>>;

struct PermissionTable {
  GrantMap allowed;
  GrantMap denied;
  std::map<std::uint64_t, Scope> command_scopes;
  std::map<std::string, Scope, std::less<>> group_scopes;
  bool app_commands_governed = false;
  // Carried for handlers and tools; the check does not read them.
  std::map<std::string, PermissionDefinitions, std::less<>> definitions;
};

// The program's table, built from the generated rows. Fails only when a
// remote entry's URL pattern does not parse.
[[nodiscard]] Result<PermissionTable> build_permission_table();

// The grant entries that let this request through, in table order, or nothing
// when it is not allowed. `window_label` is the label of the window hosting the
// sending web view.
[[nodiscard]] std::optional<std::vector<GrantEntry>> check_command_access(const PermissionTable& table,
                                                                          std::string_view command,
                                                                          std::string_view window_label,
                                                                          std::string_view webview_label,
                                                                          const OriginClass& origin);
// Whether check_command_access would let the request through, without
// copying the entries: what the bridge asks of every request.
[[nodiscard]] bool command_allowed(const PermissionTable& table, std::string_view command,
                                   std::string_view window_label, std::string_view webview_label,
                                   const OriginClass& origin);

}  // namespace ostrel::permissions
