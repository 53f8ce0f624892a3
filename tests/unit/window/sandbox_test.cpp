/*
 * Checks how the program decides whether web processes can run in a bubblewrap sandbox. Small
 * shell scripts take bubblewrap's place, so the trial run can be made to succeed, fail, die or
 * record its arguments without needing namespaces on the test machine. Two plain functions are
 * tested beside it: one finds a Wayland socket setting that rules the sandbox out, the other works
 * out the AppImage mount from the executable's path.
 */
#include "window/sandbox.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace ostrel::window {
namespace {

// A stand-in for bubblewrap: a script that answers as bubblewrap would.
std::string fake_bubblewrap(const std::string& name, const std::string& body) {
  const auto path = std::filesystem::path(::testing::TempDir()) / name;
  // The temporary stream closes at the end of this statement. The script is then complete, and
  // Linux would refuse to run a file still open for writing.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path.string();
}

TEST(WebProcessSandbox, AvailableOnlyWhenTheTrialRunSucceeds) {
  struct Case {
    std::string bubblewrap;
    std::string error;  // empty: available
  };
  // Only the first line of standard error reaches the message, so "second line" must not show. A
  // script that fails silently and one killed by a signal both give "no message".
  auto cases = std::to_array<Case>({
      {fake_bubblewrap("works", "exec true"), ""},
      {fake_bubblewrap("refused",
                       "echo 'bwrap: No permissions to creating new namespace, likely because the kernel does not "
                       "allow non-privileged user namespaces.' >&2\necho second line >&2\nexit 1"),
       "bubblewrap cannot make the sandbox here: bwrap: No permissions to creating new namespace, likely because the "
       "kernel does not allow non-privileged user namespaces."},
      {fake_bubblewrap("silent", "exit 1"), "bubblewrap cannot make the sandbox here: no message"},
      {fake_bubblewrap("killed", "kill -9 $$"), "bubblewrap cannot make the sandbox here: no message"},
  });
  for (const auto& c : cases) {
    WebProcessSandbox sandbox(c.bubblewrap);
    const auto result = sandbox.available();
    EXPECT_EQ(result ? "" : result.error().message, c.error) << c.bubblewrap;
    // The outcome is kept: a second call neither waits nor changes it.
    EXPECT_EQ(bool(sandbox.available()), bool(result)) << c.bubblewrap;
  }
}

TEST(WebProcessSandbox, ABubblewrapThatIsNotThereIsNotAvailable) {
  WebProcessSandbox sandbox("/nonexistent/bwrap");
  const auto result = sandbox.available();
  ASSERT_FALSE(result);
  // Only the start is compared; the reason after it is left open.
  EXPECT_TRUE(result.error().message.starts_with("/nonexistent/bwrap cannot be run: ")) << result.error().message;
}

TEST(WebProcessSandbox, TheTrialAsksForTheWebProcessNamespaces) {
  const auto args = std::filesystem::path(::testing::TempDir()) / "bwrap-arguments";
  // Writes each argument on its own line and exits with 0, so the trial counts as a success.
  WebProcessSandbox sandbox(fake_bubblewrap("records", R"(printf '%s\n' "$@" > )" + args.string()));
  ASSERT_TRUE(sandbox.available());
  std::ifstream in(args);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The line end in each text stops a longer option with the same beginning from matching.
  for (const char* wanted : {"--unshare-pid\n", "--unshare-net\n", "--unshare-ipc\n", "--unshare-uts\n", "--proc\n"})
    EXPECT_NE(text.find(wanted), std::string::npos) << wanted << " in " << text;
}

TEST(WebProcessSandbox, AWaylandSocketNamedByItsPathKeepsItOff) {
  // A null pointer stands for an unset variable. A bare name is looked up in the runtime
  // directory; a path is not.
  EXPECT_EQ(wayland_obstacle(nullptr), std::nullopt);
  EXPECT_EQ(wayland_obstacle("wayland-1"), std::nullopt);
  EXPECT_EQ(wayland_obstacle("/run/user/1000/wayland-1"),
            "WAYLAND_DISPLAY names the socket by its path (/run/user/1000/wayland-1), which the sandbox cannot "
            "reach");
}

TEST(WebProcessSandbox, TheAppImageMountIsWhereTheProgramRunsFrom) {
  struct Case {
    std::string executable;
    std::optional<std::string> tmpdir;
    std::optional<std::string> mount;
  };
  // The mount is a directory directly below TMPDIR, or /tmp if that is unset. Its name needs at
  // least one character after ".mount_", and the executable must lie below it.
  auto cases = std::to_array<Case>({
      {"/tmp/.mount_OstrelAb12/usr/bin/ostrel-desktop", std::nullopt, "/tmp/.mount_OstrelAb12"},
      {"/var/tmp/x/.mount_Q/usr/bin/ostrel-desktop", "/var/tmp/x", "/var/tmp/x/.mount_Q"},
      // TMPDIR moves the mount; one elsewhere is not the runtime's.
      {"/tmp/.mount_OstrelAb12/usr/bin/ostrel-desktop", "/var/tmp", std::nullopt},
      {"/usr/bin/ostrel-desktop", std::nullopt, std::nullopt},
      {"/tmp/.mount_/usr/bin/ostrel-desktop", std::nullopt, std::nullopt},
      {"/tmp/.mount_Ostrel", std::nullopt, std::nullopt},
  });
  for (const auto& c : cases) EXPECT_EQ(appimage_mount_of(c.executable, c.tmpdir), c.mount) << c.executable;
}

}  // namespace
}  // namespace ostrel::window
