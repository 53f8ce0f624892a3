/*
 * Checks how the base directories are worked out from environment variables, the home directory
 * and the password entry. The resolvers take an EnvironmentLookup, so the tests pass in one built
 * by fake and need not change the real environment. One table runs the same four cases over five
 * resolvers; only the last test reads the process environment.
 */
#include "core/xdg.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

namespace ostrel::xdg {
namespace {

using Vars = std::map<std::string, std::string, std::less<>>;
using Dir = std::optional<std::filesystem::path>;

// An environment made only of `vars`; the password entry says /home/pw
// unless told otherwise.
EnvironmentLookup fake(Vars vars, const std::optional<std::string>& password_home = "/home/pw") {
  // The lambda owns the map, because the lookup is used after this function's parameter is gone.
  return EnvironmentLookup{[vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
                             // Searching with a string_view works without building a string
                             // because Vars has the transparent comparator std::less<>.
                             if (const auto it = vars.find(name); it != vars.end()) return it->second;
                             return std::nullopt;
                           },
                           [password_home] { return password_home; }};
}

TEST(Xdg, HomeComesFromHomeThenFromThePasswordEntry) {
  EXPECT_EQ(home_dir(fake({{"HOME", "/home/env"}})), Dir("/home/env"));
  EXPECT_EQ(home_dir(fake({})), Dir("/home/pw"));
  // An empty HOME counts as unset, and an empty password entry below as no home at all, not as an
  // empty path.
  EXPECT_EQ(home_dir(fake({{"HOME", ""}})), Dir("/home/pw"));
  EXPECT_EQ(home_dir(fake({}, std::nullopt)), std::nullopt);
  EXPECT_EQ(home_dir(fake({}, "")), std::nullopt);
}

// One row for each base directory. The resolver is a plain function pointer, so a function added
// here must take just the lookup.
struct BaseDirCase {
  const char* name;
  Dir (*resolve)(const EnvironmentLookup&);
  const char* variable;
  const char* fallback;  // below $HOME; nullptr: no fallback
};

const auto k_base_dirs = std::to_array<BaseDirCase>({
    {"data", data_dir, "XDG_DATA_HOME", "/h/.local/share"},
    {"config", config_dir, "XDG_CONFIG_HOME", "/h/.config"},
    {"cache", cache_dir, "XDG_CACHE_HOME", "/h/.cache"},
    {"bin", bin_dir, "XDG_BIN_HOME", "/h/.local/bin"},
    {"runtime", runtime_dir, "XDG_RUNTIME_DIR", nullptr},
});

TEST(Xdg, VariableCountsOnlyWhenAbsolute) {
  for (const auto& c : k_base_dirs) {
    SCOPED_TRACE(c.name);
    // The runtime directory has no fallback, so its three unusable or missing values must give
    // nullopt even though HOME is set.
    const Dir fallback = c.fallback ? Dir(c.fallback) : std::nullopt;
    EXPECT_EQ(c.resolve(fake({{"HOME", "/h"}, {c.variable, "/x/y"}})), Dir("/x/y"));
    // A relative value is ignored as if unset; it is not joined to the home directory or the
    // working directory.
    EXPECT_EQ(c.resolve(fake({{"HOME", "/h"}, {c.variable, "x/y"}})), fallback);
    EXPECT_EQ(c.resolve(fake({{"HOME", "/h"}, {c.variable, ""}})), fallback);
    EXPECT_EQ(c.resolve(fake({{"HOME", "/h"}})), fallback);
  }
}

TEST(Xdg, FallbacksFollowThePasswordEntryWhenHomeIsUnset) {
  EXPECT_EQ(data_dir(fake({})), Dir("/home/pw/.local/share"));
  EXPECT_EQ(cache_dir(fake({})), Dir("/home/pw/.cache"));
  EXPECT_EQ(data_dir(fake({}, std::nullopt)), std::nullopt);
  // An absolute variable needs no home directory at all.
  EXPECT_EQ(config_dir(fake({{"XDG_CONFIG_HOME", "/c"}}, std::nullopt)), Dir("/c"));
}

TEST(Xdg, WebviewDataDirIsTheLocalDataDirJoinedWithTheIdentifier) {
  EXPECT_EQ(webview_data_dir("com.ostrelapp.client", fake({{"XDG_DATA_HOME", "/d"}})), Dir("/d/com.ostrelapp.client"));
  EXPECT_EQ(webview_data_dir("com.ostrelapp.client", fake({{"HOME", "/h"}, {"XDG_DATA_HOME", "rel"}})),
            Dir("/h/.local/share/com.ostrelapp.client"));
  // Without a data directory there is no result, rather than the bare identifier as a relative
  // path.
  EXPECT_EQ(webview_data_dir("com.ostrelapp.client", fake({}, std::nullopt)), std::nullopt);
}

TEST(Xdg, SystemEnvironmentReadsTheProcessEnvironment) {
  // Only reads: compares with what getenv itself says.
  const auto env = EnvironmentLookup::system();
  const char* path = std::getenv("PATH");
  // getenv may return null, which must not reach the string constructor, so the expected value
  // becomes nullopt then.
  EXPECT_EQ(env.lookup("PATH"), path ? std::optional<std::string>(path) : std::nullopt);
  EXPECT_EQ(env.lookup("OSTREL_SURELY_UNSET_VARIABLE_4711"), std::nullopt);
  // Needs the account that runs the tests to have a home in its password entry.
  EXPECT_TRUE(env.password_home().has_value());
}

}  // namespace
}  // namespace ostrel::xdg
