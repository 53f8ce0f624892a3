/*
 * Builds the permission table from the generated rows and answers whether a command may run for a
 * given window, web view and page origin. Building copies a capability's entry under each command
 * key that names it. A check first looks for a denial covering the origin, then filters the
 * allowed entries by origin and label. check_command_access and command_allowed share the same two
 * helpers, so a change to the rules belongs there to keep their answers equal.
 */
#include "permissions/permissions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "core/error.hpp"
#include "permissions/glob.hpp"
#include "permissions/permissions_data.hpp"

namespace ostrel::permissions {
namespace {

std::vector<std::string> to_strings(std::span<const std::string_view> texts) { return {texts.begin(), texts.end()}; }

// Keeps one entry per capability row, in row order, because GrantRow::capability is an index into
// this vector. Leaving a row out would attach later grants to the wrong capability.
Result<std::vector<GrantEntry>> entries_of_capabilities() {
  std::vector<GrantEntry> out;
  for (const auto& row : table_data::capabilities()) {
    GrantEntry entry{LocalContext{}, to_strings(row.windows), to_strings(row.webviews), std::nullopt};
    if (row.remote) {
      auto pattern = UrlPattern::parse(row.remote_url_pattern);
      // One bad pattern ends the whole build, so no table exists with an entry silently missing.
      if (!pattern) return fail(fmt::format("capability {}: {}", row.identifier, pattern.error().message));
      entry.context = RemoteContext{std::move(*pattern)};
    }
    out.push_back(std::move(entry));
  }
  return out;
}

GrantMap grant_map(std::span<const table_data::GrantRow> rows, const std::vector<GrantEntry>& entries) {
  GrantMap out;
  // Rows with the same key append to one list, which makes row order the table order. `at` throws
  // on an index past the last capability.
  for (const auto& row : rows) out[std::string(row.command_key)].push_back(entries.at(row.capability));
  return out;
}

// The two kinds exclude each other: a remote entry does not cover local pages, nor a local entry
// remote ones. A command meant for both needs a grant of each kind.
bool context_matches(const ExecutionContext& context, const OriginClass& origin) {
  if (const auto* remote = std::get_if<RemoteContext>(&context))
    return !origin.is_local() && remote->url_pattern.matches(origin.url);
  return origin.is_local();
}

// An empty pattern list matches nothing, so an entry without window and web view patterns admits
// no request.
bool any_glob_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::ranges::any_of(patterns, [&](const std::string& p) { return glob_match(p, label); });
}

// The entries that may let `command` through for a page of this origin, in
// table order; none when a denial covers the origin (a denial wins for every
// page its context covers, whatever the labels).
const std::vector<GrantEntry>* candidate_entries(const PermissionTable& table, std::string_view command,
                                                 const OriginClass& origin) {
  if (const auto denied = table.denied.find(command); denied != table.denied.end()) {
    if (std::ranges::any_of(denied->second, [&](const GrantEntry& e) { return context_matches(e.context, origin); }))
      return nullptr;
  }
  // The result points into the table and is valid only while the table and this map entry live.
  const auto allowed = table.allowed.find(command);
  return allowed == table.allowed.end() ? nullptr : &allowed->second;
}

bool entry_admits(const GrantEntry& entry, std::string_view window_label, std::string_view webview_label,
                  const OriginClass& origin) {
  // One matching label is enough. With window pattern `main` and no web view patterns, a web view
  // `side` hosted in window `main` is admitted.
  return context_matches(entry.context, origin) && (any_glob_matches(entry.webview_patterns, webview_label) ||
                                                    any_glob_matches(entry.window_patterns, window_label));
}

}  // namespace

Result<PermissionTable> build_permission_table() {
  auto entries = OSTREL_TRY(entries_of_capabilities());
  // Only the grants and definitions are filled here; the scopes stay empty and
  // app_commands_governed stays false.
  PermissionTable table;
  table.allowed = grant_map(table_data::allowed(), entries);
  table.denied = grant_map(table_data::denied(), entries);
  for (const auto& group : table_data::groups()) {
    PermissionDefinitions& defs = table.definitions[std::string(group.name)];
    defs.default_set = to_strings(group.default_set);
    for (const auto& p : group.permissions)
      defs.permissions.push_back({std::string(p.identifier), to_strings(p.allowed), to_strings(p.denied)});
  }
  return table;
}

std::optional<std::vector<GrantEntry>> check_command_access(const PermissionTable& table, std::string_view command,
                                                            std::string_view window_label,
                                                            std::string_view webview_label, const OriginClass& origin) {
  const auto* entries = candidate_entries(table, command, origin);
  if (entries == nullptr) return std::nullopt;
  std::vector<GrantEntry> selected;
  for (const GrantEntry& entry : *entries)
    if (entry_admits(entry, window_label, webview_label, origin)) selected.push_back(entry);
  // An empty selection becomes nullopt, so a returned list holds at least one entry.
  if (selected.empty()) return std::nullopt;
  return selected;
}

bool command_allowed(const PermissionTable& table, std::string_view command, std::string_view window_label,
                     std::string_view webview_label, const OriginClass& origin) {
  const auto* entries = candidate_entries(table, command, origin);
  return entries != nullptr && std::ranges::any_of(*entries, [&](const GrantEntry& entry) {
           return entry_admits(entry, window_label, webview_label, origin);
         });
}

}  // namespace ostrel::permissions
