#pragma once
// XDG base-directory rules as pure functions over an injectable environment,
// so that callers (and tests) decide where the variables come from.
//
// An XDG variable counts only when it holds an absolute path; otherwise the
// fallback below the home directory applies. Every function returns nothing
// when the directory cannot be determined (no home directory, or no
// runtime directory).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::xdg {

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
using PasswordHomeLookup = std::function<std::optional<std::string>()>;

struct EnvironmentLookup {
  EnvLookup lookup;                  // an environment variable, nothing when unset
  PasswordHomeLookup password_home;  // the home directory of the user's password entry

  // The process environment and the password database of the real user.
  [[nodiscard]] static EnvironmentLookup system();
};

[[nodiscard]] std::optional<std::string> getenv_lookup(std::string_view name);
[[nodiscard]] std::optional<std::string> password_entry_home();

// The value of `name` when it is set to an absolute path.
[[nodiscard]] std::optional<std::filesystem::path> absolute_var(const EnvironmentLookup& env, std::string_view name);

// HOME when set and not empty, else the password entry's home directory.
[[nodiscard]] std::optional<std::filesystem::path> home_dir(const EnvironmentLookup& env = EnvironmentLookup::system());
// XDG_DATA_HOME, else $HOME/.local/share. Also the local data directory.
[[nodiscard]] std::optional<std::filesystem::path> data_dir(const EnvironmentLookup& env = EnvironmentLookup::system());
// XDG_CONFIG_HOME, else $HOME/.config.
[[nodiscard]] std::optional<std::filesystem::path> config_dir(
    const EnvironmentLookup& env = EnvironmentLookup::system());
// XDG_CACHE_HOME, else $HOME/.cache.
[[nodiscard]] std::optional<std::filesystem::path> cache_dir(
    const EnvironmentLookup& env = EnvironmentLookup::system());
// XDG_BIN_HOME, else $HOME/.local/bin.
[[nodiscard]] std::optional<std::filesystem::path> bin_dir(const EnvironmentLookup& env = EnvironmentLookup::system());
// XDG_RUNTIME_DIR; there is no fallback.
[[nodiscard]] std::optional<std::filesystem::path> runtime_dir(
    const EnvironmentLookup& env = EnvironmentLookup::system());

// The web view's data directory: the local data directory joined with the
// application identifier.
[[nodiscard]] std::optional<std::filesystem::path> webview_data_dir(
    std::string_view identifier, const EnvironmentLookup& env = EnvironmentLookup::system());

}  // namespace ostrel::xdg
