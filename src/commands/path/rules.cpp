/*
 * Takes paths apart and puts them together again purely as text. components does the splitting,
 * collapse resolves the dots on top of it, and write turns components back into a string;
 * normalize, join and resolve differ in what they feed to collapse and how they finish its result.
 * dirname, extname and basename work on the components directly, so they leave an inner ".."
 * alone. Components are views into the caller's string, which must outlive them.
 */
#include "commands/path/rules.hpp"

namespace ostrel::commands::path {
namespace {

bool ends_with_separator(std::string_view path) {
  // A trailing backslash counts too: the page library treats both as marks
  // of a directory path.
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// Writes components as a path: the root as "/", the others separated by "/".
std::string write(const std::vector<Component>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (part.kind == ComponentKind::Root) {
      out = "/";
      continue;
    }
    // The root already ends in "/", so root and "a" give "/a", not "//a".
    if (!out.empty() && out.back() != '/') out += '/';
    out += part.text;
  }
  return out;
}

// The last component if it is a plain name: "a/b/" gives "b", while "/", "a/.." and an empty path
// give nothing. The result is a view into path.
std::optional<std::string_view> file_name(std::string_view path) {
  const auto parts = components(path);
  if (parts.empty() || parts.back().kind != ComponentKind::Normal) return std::nullopt;
  return parts.back().text;
}

}  // namespace

std::vector<Component> components(std::string_view path) {
  std::vector<Component> out;
  const bool rooted = is_absolute(path);
  if (rooted) out.push_back({ComponentKind::Root, path.substr(0, 1)});
  std::size_t start = 0;
  // start may equal the size, as after a trailing "/": that round sees an empty piece, skips it
  // and moves start past the end.
  while (start <= path.size()) {
    // find returns npos for the last piece; min turns that into the end of the path.
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view piece = path.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    if (piece == ".") {
      // "./a" keeps its dot, "a/./b" and "/./a" lose theirs.
      if (!rooted && out.empty()) out.push_back({ComponentKind::Current, piece});
    } else if (piece == "..") {
      out.push_back({ComponentKind::Parent, piece});
    } else {
      out.push_back({ComponentKind::Normal, piece});
    }
  }
  return out;
}

std::string collapse(std::string_view path) {
  std::vector<Component> kept;
  for (const auto& part : components(path)) {
    switch (part.kind) {
      case ComponentKind::Root:
        kept.push_back(part);
        break;
      case ComponentKind::Current:
        break;
      case ComponentKind::Parent:
        // Only a plain name can be removed, and the ".." itself is never kept: "/a/../../b"
        // becomes "/b" and "../a" becomes "a".
        if (!kept.empty() && kept.back().kind == ComponentKind::Normal) kept.pop_back();
        break;
      case ComponentKind::Normal:
        kept.push_back(part);
        break;
    }
  }
  return write(kept);
}

std::string normalize(std::string_view path) {
  std::string out = collapse(path);
  // Both collapse to nothing, so they are handed back as they came; an empty path stays empty.
  if (out.empty() && path == "..") return "..";
  if (out.empty() && path == ".") return ".";
  if (ends_with_separator(path)) {
    // A relative path that collapses to nothing stays relative ("a/../"
    // gives "./"); a bare "/" here would turn it into the root.
    if (out.empty()) out = ".";
    out += '/';
  }
  return out;
}

// Unlike resolve, an absolute piece does not replace the earlier ones: "a" and "/b" make "a//b/",
// which collapses to "a/b". No pieces at all give ".".
std::string join(const std::vector<std::string>& pieces) {
  std::string joined;
  for (const auto& piece : pieces) {
    // An empty piece adds nothing: given a "/" of its own it would make the
    // whole result absolute.
    if (piece.empty()) continue;
    joined += piece;
    if (!ends_with_separator(piece)) joined += '/';
  }
  std::string out = collapse(joined);
  return out.empty() ? std::string(".") : out;
}

std::string resolve(std::string_view cwd, const std::vector<std::string>& pieces) {
  std::string path(cwd);
  for (const auto& piece : pieces) path = push(std::move(path), piece);
  return collapse(path);
}

Result<std::string> dirname(std::string_view path) {
  auto parts = components(path);
  // The root and the empty path have no parent. A single relative name does: "a" gives an empty
  // string, and "/a" gives "/".
  if (parts.empty() || parts.back().kind == ComponentKind::Root) return fail(std::string(k_no_parent));
  parts.pop_back();
  return write(parts);
}

Result<std::string> extname(std::string_view path) {
  const auto name = file_name(path);
  if (!name) return fail(std::string(k_no_extension));
  const std::size_t dot = name->rfind('.');
  // No dot, or only a leading one (".profile"): no extension.
  if (dot == std::string_view::npos || dot == 0) return fail(std::string(k_no_extension));
  // Counted from the last dot and without it: "a.tar.gz" gives "gz", and "a." succeeds with an
  // empty string.
  return std::string(name->substr(dot + 1));
}

Result<std::string> basename(std::string_view path, const std::string* ext) {
  const auto name = file_name(path);
  if (!name) return fail(std::string(k_no_basename));
  std::string_view out = *name;
  // ext is matched as plain text, dot included: "b.txt" gives "b" for ".txt" but "b." for "txt".
  if (ext != nullptr && out.ends_with(*ext)) out.remove_suffix(ext->size());
  return std::string(out);
}

bool is_absolute(std::string_view path) { return path.starts_with('/'); }

std::string push(std::string base, std::string_view tail) {
  // An empty base must not get a "/" in front of tail, which would make a relative path absolute.
  if (is_absolute(tail) || base.empty()) return std::string(tail);
  if (base.back() != '/') base += '/';
  base += tail;
  return base;
}

// Every component ends up as a plain name, so the result is relative and has no ".." piece:
// "/a/../b" becomes "_root_/a/_up_/b".
std::string resource_relative(std::string_view path) {
  std::vector<Component> parts;
  for (const auto& part : components(path)) {
    switch (part.kind) {
      case ComponentKind::Root:
        parts.push_back({ComponentKind::Normal, "_root_"});
        break;
      case ComponentKind::Current:
        break;
      case ComponentKind::Parent:
        parts.push_back({ComponentKind::Normal, "_up_"});
        break;
      case ComponentKind::Normal:
        parts.push_back(part);
        break;
    }
  }
  return write(parts);
}

}  // namespace ostrel::commands::path
