#pragma once
// The text rules of the path group: "/"-separated paths taken apart into
// components the way the page's path library expects, with no access to the
// file system. Failures carry the page-facing texts.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace ostrel::commands::path {

inline constexpr std::string_view k_no_parent = "path does not have a parent";
inline constexpr std::string_view k_no_extension = "path does not have an extension";
inline constexpr std::string_view k_no_basename = "path does not have a basename";
inline constexpr std::string_view k_no_current_dir = "failed to read current dir: {}";  // the system's reason

enum class ComponentKind { Root, Current, Parent, Normal };

struct Component {
  ComponentKind kind;
  std::string_view text;
  friend bool operator==(const Component&, const Component&) = default;
};

// Splits `path` into components: a leading "/" is the root, repeated
// separators count once, "." counts only as the first component of a
// relative path, and a trailing "/" or "/." is ignored.
[[nodiscard]] std::vector<Component> components(std::string_view path);

// "." dropped, ".." removing the previous component (nothing before it, or
// the root, stays as it is), the rest kept: the core of normalize, join and
// resolve.
[[nodiscard]] std::string collapse(std::string_view path);

[[nodiscard]] std::string normalize(std::string_view path);
[[nodiscard]] std::string join(const std::vector<std::string>& pieces);
// `cwd` followed by each piece (an absolute piece replaces what came before),
// then collapsed.
[[nodiscard]] std::string resolve(std::string_view cwd, const std::vector<std::string>& pieces);
[[nodiscard]] Result<std::string> dirname(std::string_view path);
[[nodiscard]] Result<std::string> extname(std::string_view path);
[[nodiscard]] Result<std::string> basename(std::string_view path, const std::string* ext);
[[nodiscard]] bool is_absolute(std::string_view path);

// Appends `tail` to `base` as one more path piece: an absolute `tail`
// replaces `base`, otherwise a "/" is put between them unless `base` ends
// with one.
[[nodiscard]] std::string push(std::string base, std::string_view tail);

// `path` rebuilt for placing below the resource directory: the root becomes
// "_root_", each ".." becomes "_up_", "." is dropped.
[[nodiscard]] std::string resource_relative(std::string_view path);

}  // namespace ostrel::commands::path
