/*
 * Turns a base directory number from JSON into an enum value, and that value, with an optional
 * tail, into a path string. Resolution runs from the public entry through one switch, which asks
 * the XDG helpers, the user-dirs.dirs parser or the resource search for the directory. Inside, a
 * directory that cannot be determined is an empty optional; it becomes an error result only where
 * the path is turned into a string. Nothing is cached here, so a call reads the environment and
 * the file system afresh.
 */
#include "commands/path/dirs.hpp"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "commands/path/rules.hpp"

namespace ostrel::commands::path {
namespace {

namespace fs = std::filesystem;

// The file our build writes into the directory where it puts the program
// (CMake's cache sits in the binary directory, which is the program's
// RUNTIME_OUTPUT_DIRECTORY). Its presence, together with a "target"
// directory above, marks a program run from its build tree.
constexpr std::string_view k_build_tree_marker = "CMakeCache.txt";
constexpr std::string_view k_build_tree_name = "target";

// Strips spaces and tabs at both ends, and a carriage return at the back only, so lines ending in
// CRLF still end in their closing quote when the value is checked.
std::string_view trim_blank(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::string shell_unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// Passes a missing base through, which lets calls nest, as for AppLog, without a check at each
// level.
std::optional<fs::path> below(std::optional<fs::path> base, std::string_view tail) {
  if (!base) return std::nullopt;
  return *base / tail;
}

bool in_build_tree(const fs::path& dir) {
  const fs::path parent = dir.parent_path();
  // Matches "target" one or two levels above the directory: both /w/target/debug and
  // /w/target/x/debug qualify.
  const bool under_target =
      parent.filename() == k_build_tree_name || parent.parent_path().filename() == k_build_tree_name;
  std::error_code ec;
  return under_target && fs::is_regular_file(dir / k_build_tree_marker, ec);
}

std::optional<fs::path> directory(BaseDirectory directory, const DirectoryContext& context) {
  const auto& env = context.env;
  switch (directory) {
    case BaseDirectory::Audio:
      return user_dir(env, "MUSIC");
    case BaseDirectory::Cache:
      return xdg::cache_dir(env);
    case BaseDirectory::Config:
      return xdg::config_dir(env);
    case BaseDirectory::Data:
    case BaseDirectory::LocalData:
      return xdg::data_dir(env);
    case BaseDirectory::Document:
      return user_dir(env, "DOCUMENTS");
    case BaseDirectory::Download:
      return user_dir(env, "DOWNLOAD");
    case BaseDirectory::Picture:
      return user_dir(env, "PICTURES");
    case BaseDirectory::Public:
      return user_dir(env, "PUBLICSHARE");
    case BaseDirectory::Video:
      return user_dir(env, "VIDEOS");
    case BaseDirectory::Resource:
      return resource_dir(context);
    // Unlike the XDG and user directories, this one has a fallback and so never comes out empty.
    case BaseDirectory::Temp: {
      // An empty TMPDIR names no directory; it counts as unset.
      auto tmp = env.lookup ? env.lookup("TMPDIR") : std::nullopt;
      return fs::path(tmp && !tmp->empty() ? *tmp : "/tmp");
    }
    case BaseDirectory::AppConfig:
      return below(xdg::config_dir(env), context.identifier);
    case BaseDirectory::AppData:
    case BaseDirectory::AppLocalData:
      return below(xdg::data_dir(env), context.identifier);
    case BaseDirectory::AppCache:
      return below(xdg::cache_dir(env), context.identifier);
    case BaseDirectory::AppLog:
      return below(below(xdg::data_dir(env), context.identifier), "logs");
    case BaseDirectory::Desktop:
      return user_dir(env, "DESKTOP");
    case BaseDirectory::Executable:
      return xdg::bin_dir(env);
    case BaseDirectory::Font:
      return below(xdg::data_dir(env), "fonts");
    case BaseDirectory::Home:
      return xdg::home_dir(env);
    case BaseDirectory::Runtime:
      return xdg::runtime_dir(env);
    case BaseDirectory::Template:
      return user_dir(env, "TEMPLATES");
  }
  // Reached only by a value outside the enumerators; the switch has no default.
  return std::nullopt;
}

}  // namespace

Result<BaseDirectory> base_directory_from_json(const nlohmann::json& value) {
  if (value.is_number_integer()) {
    // The unsigned subtraction folds both bounds into one test: 1 to 23 become 0 to 22, while 0
    // wraps to the largest value and is rejected. Signed values need both bounds spelled out.
    const bool in_range = value.is_number_unsigned()
                              ? value.get<std::uint64_t>() - 1 < k_base_directory_count
                              : value.get<std::int64_t>() >= 1 && value.get<std::int64_t>() <= k_base_directory_count;
    // The cast relies on the enumerators running from 1 to the count without gaps.
    if (in_range) return static_cast<BaseDirectory>(value.get<int>());
  }
  std::string expected;
  for (int n = 1; n <= k_base_directory_count; ++n) expected += fmt::format("{}{}", n == 1 ? "" : ", ", n);
  return fail(fmt::format(fmt::runtime(k_bad_base_directory), value.dump(), expected));
}

fs::path running_executable_dir() {
  std::error_code ec;
  auto exe = fs::canonical("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

std::map<std::string, fs::path> parse_user_dirs(std::string_view text, const std::optional<fs::path>& home) {
  std::map<std::string, fs::path> dirs;
  std::size_t start = 0;
  while (start < text.size()) {
    // A last line without a newline ends at the text's size; start then passes the size and the
    // loop stops.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = trim_blank(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trim_blank(line.substr(0, equals));
    std::string_view value = trim_blank(line.substr(equals + 1));
    // "XDG_" and "_DIR" take 8 characters, so a longer key has a non-empty middle: XDG_MUSIC_DIR
    // has 13 and leaves the 5 of "MUSIC". The length test also rejects "XDG_DIR", where prefix and
    // suffix overlap.
    if (key.size() <= 8 || !key.starts_with("XDG_") || !key.ends_with("_DIR")) continue;
    // At least two characters are needed, or a single quote would count as both the opening and
    // the closing one.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    const std::string name(key.substr(4, key.size() - 8));
    if (value == "$HOME/") {
      dirs.erase(name);  // the convention's way of disabling a directory
    } else if (value.starts_with("$HOME/")) {
      // Skips the 6 characters of "$HOME/", slash included, because joining a tail that starts
      // with a slash would replace the home directory. Without a known home the entry is skipped.
      if (home) dirs[name] = *home / shell_unescape(value.substr(6));
    } else if (value.starts_with('/')) {
      dirs[name] = fs::path(shell_unescape(value));
    }
  }
  return dirs;
}

std::optional<fs::path> user_dir(const xdg::EnvironmentLookup& env, std::string_view name) {
  const auto config = xdg::config_dir(env);
  if (!config) return std::nullopt;
  std::ifstream file(*config / "user-dirs.dirs", std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  auto dirs = parse_user_dirs(text.str(), xdg::home_dir(env));
  auto it = dirs.find(std::string(name));
  if (it == dirs.end()) return std::nullopt;
  return it->second;
}

// Tries the build tree, then ../lib beside the executable's directory, then the AppImage
// directory, then /usr/lib. The first two need a known executable directory; the last two are
// returned without checking that they exist.
std::optional<fs::path> resource_dir(const DirectoryContext& context) {
  const fs::path& exe_dir = context.executable_dir;
  if (!exe_dir.empty()) {
    if (in_build_tree(exe_dir)) return exe_dir;
    std::error_code ec;
    const fs::path installed = exe_dir / "../lib" / context.product_name;
    if (fs::exists(installed, ec)) {
      // Resolves ".." and symbolic links, so /usr/bin/../lib/Ostrel becomes /usr/lib/Ostrel when
      // no links are involved. If this fails, the search goes on to the later candidates.
      auto canonical = fs::canonical(installed, ec);
      if (!ec) return canonical;
    }
  }
  // Joined as strings because the path operator would let the absolute "/usr/lib/" replace the
  // AppImage directory.
  if (context.appdir) return fs::path(*context.appdir + "/usr/lib/" + context.product_name);
  return fs::path("/usr/lib/" + context.product_name);
}

Result<std::string> base_directory_path(BaseDirectory dir, const DirectoryContext& context) {
  auto found = directory(dir, context);
  if (!found) return fail(std::string(k_unknown_path));
  return found->string();
}

Result<std::string> resolve_directory(BaseDirectory dir, const std::optional<std::string>& tail,
                                      const DirectoryContext& context) {
  auto base = base_directory_path(dir, context);
  // Returns a failed lookup with its error unchanged, and the bare base when no tail was given.
  if (!base || !tail) return base;
  return push(std::move(*base), dir == BaseDirectory::Resource ? resource_relative(*tail) : *tail);
}

}  // namespace ostrel::commands::path
