#pragma once
// The base directories of `resolve_directory`, by the number the page sends,
// resolved over an injectable environment so that tests choose HOME, XDG_*
// and the executable's directory.
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/xdg.hpp"

namespace ostrel::commands::path {

inline constexpr std::string_view k_unknown_path = "unknown path";
// A `directory` argument that is no base directory: the value, then "1, 2, …".
inline constexpr std::string_view k_bad_base_directory = "invalid value: {}, expected one of: {}";

enum class BaseDirectory : std::uint8_t {
  Audio = 1,
  Cache,
  Config,
  Data,
  LocalData,
  Document,
  Download,
  Picture,
  Public,
  Video,
  Resource,
  Temp,
  AppConfig,
  AppData,
  AppLocalData,
  AppCache,
  AppLog,
  Desktop,
  Executable,
  Font,
  Home,
  Runtime,
  Template,
};

inline constexpr int k_base_directory_count = 23;

// Reads a base directory number; any other number fails with "invalid value:
// N, expected one of: 1, 2, ..., 23".
[[nodiscard]] Result<BaseDirectory> base_directory_from_json(const nlohmann::json& value);

// What the directories depend on besides the environment.
struct DirectoryContext {
  xdg::EnvironmentLookup env;
  std::string identifier;    // the application identifier
  std::string product_name;  // "Ostrel"
  // The directory holding the running executable; empty when unknown.
  std::filesystem::path executable_dir;
  // APPDIR as captured at start-up (set when running as an AppImage).
  std::optional<std::string> appdir;
};

// The directory of /proc/self/exe, empty when it cannot be read.
[[nodiscard]] std::filesystem::path running_executable_dir();

// The entries of a user-dirs.dirs text, keyed by the middle of their name
// ("MUSIC" for XDG_MUSIC_DIR). Values are double-quoted, either absolute or
// "$HOME/" followed by a path below the home directory, with backslash
// escapes; "$HOME/" alone disables a directory. Lines starting with "#" are
// comments; a later entry of the same name wins.
[[nodiscard]] std::map<std::string, std::filesystem::path> parse_user_dirs(
    std::string_view text, const std::optional<std::filesystem::path>& home);

// The user directory `name` ("MUSIC", "DOCUMENTS", ...) named by
// user-dirs.dirs in the configuration directory; nothing when the file or
// the entry is missing.
[[nodiscard]] std::optional<std::filesystem::path> user_dir(const xdg::EnvironmentLookup& env, std::string_view name);

[[nodiscard]] std::optional<std::filesystem::path> resource_dir(const DirectoryContext& context);

// The base directory, or "unknown path" when it cannot be determined.
[[nodiscard]] Result<std::string> base_directory_path(BaseDirectory directory, const DirectoryContext& context);

// The base directory with `path` placed below it: rebuilt with "_root_" and
// "_up_" for the resource directory, appended as it is for the others (so an
// absolute `path` replaces the base).
[[nodiscard]] Result<std::string> resolve_directory(BaseDirectory directory, const std::optional<std::string>& path,
                                                    const DirectoryContext& context);

}  // namespace ostrel::commands::path
