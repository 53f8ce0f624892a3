/*
 * Works out the user's base directories from environment variables and the home directory. The
 * data, config, cache and bin functions share var_or_home, which tries the variable through
 * absolute_var and then falls back to home_dir. Lookups go through the EnvironmentLookup passed
 * in, and system() binds that to getenv and the password database. Nothing here checks that a
 * directory exists or creates one.
 */
#include "core/xdg.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace ostrel::xdg {
namespace {

std::optional<std::filesystem::path> var_or_home(const EnvironmentLookup& env, std::string_view name,
                                                 const char* below_home) {
  // A relative value counts as unset: with XDG_CONFIG_HOME=cfg and HOME=/home/u, config_dir gives
  // /home/u/.config.
  if (auto dir = absolute_var(env, name)) return dir;
  auto home = home_dir(env);
  if (!home) return std::nullopt;
  return *home / below_home;
}

}  // namespace

std::optional<std::string> getenv_lookup(std::string_view name) {
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> password_entry_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when there is no fixed limit, so a size is chosen here.
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0')
    return std::nullopt;
  // pw_dir points into `buffer`, so the text is copied before the buffer goes away.
  return std::string(found->pw_dir);
}

EnvironmentLookup EnvironmentLookup::system() { return EnvironmentLookup{getenv_lookup, password_entry_home}; }

std::optional<std::filesystem::path> absolute_var(const EnvironmentLookup& env, std::string_view name) {
  // An empty std::function throws when called; a missing lookup therefore reads as an unset
  // variable.
  auto value = env.lookup ? env.lookup(name) : std::nullopt;
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return std::filesystem::path(*value);
}

std::optional<std::filesystem::path> home_dir(const EnvironmentLookup& env) {
  // Unlike the XDG variables, HOME is not required to be absolute; a relative value is taken as it
  // is.
  if (auto home = env.lookup ? env.lookup("HOME") : std::nullopt; home && !home->empty())
    return std::filesystem::path(*home);
  auto entry = env.password_home ? env.password_home() : std::nullopt;
  if (!entry || entry->empty()) return std::nullopt;
  return std::filesystem::path(*entry);
}

std::optional<std::filesystem::path> data_dir(const EnvironmentLookup& env) {
  return var_or_home(env, "XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> config_dir(const EnvironmentLookup& env) {
  return var_or_home(env, "XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> cache_dir(const EnvironmentLookup& env) {
  return var_or_home(env, "XDG_CACHE_HOME", ".cache");
}

std::optional<std::filesystem::path> bin_dir(const EnvironmentLookup& env) {
  return var_or_home(env, "XDG_BIN_HOME", ".local/bin");
}

std::optional<std::filesystem::path> runtime_dir(const EnvironmentLookup& env) {
  return absolute_var(env, "XDG_RUNTIME_DIR");
}

std::optional<std::filesystem::path> webview_data_dir(std::string_view identifier, const EnvironmentLookup& env) {
  auto base = data_dir(env);
  if (!base) return std::nullopt;
  return *base / identifier;
}

}  // namespace ostrel::xdg
