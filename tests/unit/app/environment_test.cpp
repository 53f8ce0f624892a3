/*
 * Checks how a launch is recorded and judged: a table pairs AppImage variables and a temporary
 * directory with an executable path and the expected verdict, and a second test passes a raw argv
 * through read_environment.
 */
#include "app/environment.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace ostrel::app {
namespace {

struct Case {
  const char* name;
  std::optional<std::string> appimage, appdir, tmpdir;
  std::string executable;
  bool suspicious;
};

TEST(LaunchRecord, AppImageVariablesAreSuspiciousOnlyOutsideAMountUnderTheTemporaryDirectory) {
  // A given TMPDIR replaces /tmp instead of adding to it: /tmp/.mount_Ab passes when TMPDIR is
  // unset but is suspicious when it is /var/tmp. The look-alike fails because its name lacks the
  // leading dot.
  const auto cases = std::to_array<Case>({
      {"no variables", std::nullopt, std::nullopt, std::nullopt, "/usr/bin/ostrel-desktop", false},
      {"APPIMAGE outside a mount", "/home/u/Ostrel.AppImage", std::nullopt, std::nullopt, "/usr/bin/ostrel-desktop",
       true},
      {"APPDIR outside a mount", std::nullopt, "/opt/x", std::nullopt, "/usr/bin/ostrel-desktop", true},
      {"mounted under /tmp", "/home/u/Ostrel.AppImage", std::nullopt, std::nullopt,
       "/tmp/.mount_OstrelXyz/usr/bin/ostrel-desktop", false},
      {"mounted under TMPDIR", "/a", std::nullopt, "/run/user/1000", "/run/user/1000/.mount_Ab/usr/bin/o", false},
      {"TMPDIR set, mount under /tmp", "/a", std::nullopt, "/var/tmp", "/tmp/.mount_Ab/usr/bin/o", true},
      {"a look-alike directory", "/a", std::nullopt, std::nullopt, "/tmp/mount_Ab/o", true},
  });
  for (const auto& c : cases) {
    LaunchRecord env{.args = {}, .appimage = c.appimage, .appdir = c.appdir};
    EXPECT_EQ(appimage_variables_suspicious(env, c.executable, c.tmpdir), c.suspicious) << c.name;
  }
}

TEST(LaunchRecord, KeepsEveryArgumentAsGiven) {
  // The byte \xff is never valid UTF-8, so this argument would show any conversion or clean-up.
  // The count of 3 leaves out the closing null.
  std::string a0 = "ostrel-desktop", a1 = "--display=:9", a2 = "unrelated \xff bytes";
  std::array<char*, 4> argv{a0.data(), a1.data(), a2.data(), nullptr};
  auto env = read_environment(3, argv.data());
  EXPECT_EQ(env.args, (std::vector<std::string>{a0, a1, a2}));
}

}  // namespace
}  // namespace ostrel::app
