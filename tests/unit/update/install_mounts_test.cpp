// AppImage install across file systems: the choice among the three places,
// no place on the install path's device, a full disk, a read-only install
// directory and a file system that refuses hard links. Each test mounts
// tmpfs and bind mounts in a private mount namespace, so it needs root;
// elsewhere it is skipped.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "support/install_mounts.hpp"
#include "support/install_support.hpp"
#include "update/install.hpp"

namespace ostrel::update {
namespace {

using namespace testing;

constexpr const char* k_backup_prefix = "shell_current_app";

class MountedInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto& problem = private_mount_namespace(); !problem.empty())
      GTEST_SKIP() << "needs root and a private mount namespace: " << problem;
    disk_tmp = sandbox.dir("tmp");
    other = sandbox.dir("other");
    ASSERT_TRUE(mounts.tmpfs(other, "8m"));
  }

  // Runs Install and reports the directory the backup directory was made in.
  UpdateResult<void> run(const fs::path& install_path, const Bytes& artifact, InstallEnvironment env,
                         fs::path* backup_place = nullptr) {
    env.step_hook = [backup_place](InstallStep step, const fs::path& subject) {
      if (step == InstallStep::KeepPrevious && backup_place != nullptr) *backup_place = subject.parent_path();
      return false;
    };
    UpdateRecord record;
    record.install_path = install_path;
    return install(record, artifact, std::nullopt, env);
  }

  void expect_no_backup_left(const std::vector<fs::path>& places) {
    for (const auto& place : places) EXPECT_TRUE(entries_with_prefix(place, k_backup_prefix).empty()) << place;
  }

  Sandbox sandbox;
  Mounts mounts;
  fs::path disk_tmp, other;
  const Bytes old_content = bytes_of("previous program");
  const Bytes new_content = bytes_of("new program");
};

TEST_F(MountedInstall, TmpdirOnAnotherFileSystemFallsBackToCacheThenOwnDirectory) {
  const auto app = other / "app";
  const auto cache = other / "cache";
  const auto home = other / "home";
  for (const auto& dir : {app, cache, home / ".cache"}) fs::create_directories(dir);
  const auto install_path = app / "Ostrel.AppImage";
  const auto disk_cache = sandbox.dir("disk-cache");
  struct Case {
    const char* what;
    std::map<std::string, std::string> variables;
    fs::path expected_place;
  };
  const std::vector<Case> cases{
      {"XDG_CACHE_HOME on the same file system",
       {{"TMPDIR", disk_tmp}, {"XDG_CACHE_HOME", cache}, {"HOME", home}},
       cache},
      {"relative XDG_CACHE_HOME: HOME/.cache",
       {{"TMPDIR", disk_tmp}, {"XDG_CACHE_HOME", "relative/cache"}, {"HOME", home}},
       home / ".cache"},
      {"no home directory: the AppImage's directory", {{"TMPDIR", disk_tmp}}, app},
      {"cache on the other file system too: the AppImage's directory",
       {{"TMPDIR", disk_tmp}, {"XDG_CACHE_HOME", disk_cache}},
       app},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(install_path, old_content, 0700);
    fs::path place;
    auto result = run(install_path, new_content, environment_of(c.variables), &place);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(place, c.expected_place);
    EXPECT_EQ(read_file(install_path), new_content);
    EXPECT_EQ(mode_of(install_path), S_IFREG | 0700);
    expect_no_backup_left({disk_tmp, cache, home / ".cache", disk_cache, app});
  }
}

TEST_F(MountedInstall, NoPlaceOnTheInstallPathsDevice) {
  // The AppImage itself is bind-mounted from another file system, so even
  // its own directory lies on a different device.
  const auto app = sandbox.dir("app");
  const auto install_path = app / "Ostrel.AppImage";
  write_file(other / "source.AppImage", old_content, 0755);
  write_file(install_path, bytes_of(""), 0644);
  ASSERT_TRUE(mounts.bind(other / "source.AppImage", install_path));
  const auto cache = sandbox.dir("cache");

  auto result = run(install_path, new_content, environment_of({{"TMPDIR", disk_tmp}, {"XDG_CACHE_HOME", cache}}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, Failure::TempDirOnOtherMount);
  EXPECT_EQ(result.error().message, "temp directory is not on the same mount point as the AppImage");
  EXPECT_EQ(read_file(install_path), old_content);
  EXPECT_EQ(mode_of(install_path), S_IFREG | 0755);
  expect_no_backup_left({disk_tmp, cache, app});
}

TEST_F(MountedInstall, FullFileSystemLeavesThePreviousFile) {
  const auto small = sandbox.dir("small");
  ASSERT_TRUE(mounts.tmpfs(small, "256k"));
  const auto install_path = small / "Ostrel.AppImage";
  const auto tmp = small / "tmp";
  fs::create_directories(tmp);
  Bytes previous(std::size_t{64} * 1024, 0x11);
  std::string huge(std::size_t{1024} * 1024, 'n');
  const std::vector<std::pair<const char*, Bytes>> artifacts{
      {"raw", Bytes(huge.begin(), huge.end())},
      // Made of one repeated byte, the archive is small; its entry is not.
      {"tar.gz", make_tar_gz({{"Ostrel.AppImage", TarEntry::Kind::File, huge, 0755}})},
  };
  for (const auto& [what, artifact] : artifacts) {
    SCOPED_TRACE(what);
    write_file(install_path, previous, 0755);
    auto result = run(install_path, artifact, environment_of({{"TMPDIR", tmp}}));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Failure::FileSystem);
    EXPECT_EQ(result.error().message, "No space left on device");
    EXPECT_EQ(read_file(install_path), previous);
    EXPECT_EQ(mode_of(install_path), S_IFREG | 0755);
    expect_no_backup_left({tmp});
  }
}

TEST_F(MountedInstall, ReadOnlyInstallDirectoryLeavesThePreviousFile) {
  // Root ignores permission bits, so the directory is made unwritable with
  // a read-only bind mount of itself.
  const auto app = sandbox.dir("app");
  const auto install_path = app / "Ostrel.AppImage";
  write_file(install_path, old_content, 0755);
  ASSERT_TRUE(mounts.bind(app, app, /*read_only=*/true));
  struct Case {
    const char* what;
    std::map<std::string, std::string> variables;
    const char* message;
  };
  const std::vector<Case> cases{
      // Same device, but another mount: the link and the rename cannot cross it.
      {"TMPDIR beside it on the same device", {{"TMPDIR", disk_tmp}}, "Invalid cross-device link"},
      {"only its own directory is on the device", {{"TMPDIR", other}}, "Read-only file system"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = run(install_path, new_content, environment_of(c.variables));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Failure::FileSystem);
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(read_file(install_path), old_content);
    EXPECT_EQ(mode_of(install_path), S_IFREG | 0755);
    expect_no_backup_left({disk_tmp, other, app});
  }
}

// Hard links refused as vfat and exFAT refuse them: the AppImage belongs to
// another user and is not writable by this one, and with the capabilities
// that override ownership lowered, protected hard links
// (fs.protected_hardlinks) make link() fail with EPERM. The directories stay
// this user's own. The file system has room for the previous program and
// the new one, not for a third copy.
class InstallWithoutHardLinks : public MountedInstall {
 protected:
  static constexpr uid_t k_other_user = 65534;
  static constexpr std::size_t k_program_size = std::size_t{1280} * 1024;

  void SetUp() override {
    MountedInstall::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const auto small = sandbox.dir("small");
    ASSERT_TRUE(mounts.tmpfs(small, "3m"));
    app = small / "app";
    tmp = small / "tmp";
    fs::create_directories(app);
    fs::create_directories(tmp);
    install_path = app / "Ostrel.AppImage";
    lowered.emplace(std::initializer_list<int>{CAP_FOWNER, CAP_DAC_OVERRIDE});
    ASSERT_TRUE(*lowered) << "lowering capabilities: " << std::strerror(errno);
    write_previous();
    const auto probe = tmp / "probe";
    if (::link(install_path.c_str(), probe.c_str()) == 0) {
      fs::remove(probe);
      GTEST_SKIP() << "hard links are not protected here (fs.protected_hardlinks is 0)";
    }
    ASSERT_EQ(errno, EPERM) << std::strerror(errno);
  }

  void write_previous() {
    // Not writable once it belongs to the other user: replaced, not rewritten.
    fs::remove(install_path);
    write_file(install_path, previous, 0755);
    ASSERT_EQ(::chown(install_path.c_str(), k_other_user, k_other_user), 0) << std::strerror(errno);
  }

  UpdateResult<void> run(const Bytes& artifact, InstallStepHook hook) {
    auto env = environment_of({{"TMPDIR", tmp}});
    env.step_hook = std::move(hook);
    UpdateRecord record;
    record.install_path = install_path;
    return install(record, artifact, std::nullopt, env);
  }

  std::vector<std::pair<const char*, Bytes>> artifacts(std::size_t size) const {
    const std::string program(size, 'n');
    return {{"raw", Bytes(program.begin(), program.end())},
            {"tar.gz", make_tar_gz({{"Ostrel.AppImage", TarEntry::Kind::File, program, 0755}})}};
  }

  fs::path app, tmp, install_path;
  const Bytes previous = Bytes(k_program_size, 0x11);
  std::optional<LoweredCapabilities> lowered;
};

TEST_F(InstallWithoutHardLinks, RoomForTheNewProgramIsEnough) {
  for (const auto& [what, artifact] : artifacts(k_program_size)) {
    SCOPED_TRACE(what);
    write_previous();
    fs::path backup_dir;
    std::set<std::string> backup_at_replace;
    auto result = run(artifact, [&](InstallStep step, const fs::path& subject) {
      if (step == InstallStep::KeepPrevious) backup_dir = subject;
      if (step == InstallStep::Replace) backup_at_replace = tree_of(backup_dir);
      return false;
    });
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(read_file(install_path), Bytes(k_program_size, 'n'));
    EXPECT_EQ(mode_of(install_path), S_IFREG | 0755);
    EXPECT_EQ(tree_of(app), std::set<std::string>{"Ostrel.AppImage"});
    // Just before the rename, the new file is all there is besides the
    // previous one at the install path (and the directory's empty lock file).
    EXPECT_EQ(backup_at_replace, (std::set<std::string>{".lock", "next_app.AppImage"}));
    expect_no_backup_left({tmp});
  }
}

TEST_F(InstallWithoutHardLinks, EveryFailureLeavesThePreviousFileAndNoBackup) {
  struct Case {
    std::string what;
    Bytes artifact;
    std::optional<InstallStep> failing;
    const char* message;
  };
  std::vector<Case> cases;
  const std::vector<std::pair<const char*, InstallStep>> steps{{"backup directory", InstallStep::CreateBackupDir},
                                                               {"keeping the previous file", InstallStep::KeepPrevious},
                                                               {"writing", InstallStep::WriteNew},
                                                               {"finishing", InstallStep::FinishNew},
                                                               {"replacing", InstallStep::Replace}};
  for (const auto& [what, artifact] : artifacts(k_program_size)) {
    for (const auto& [step_name, step] : steps)
      cases.push_back({std::string(what) + ", failure at " + step_name, artifact, step, "Input/output error"});
  }
  // The previous program and this one do not fit together.
  for (const auto& [what, artifact] : artifacts(2 * k_program_size))
    cases.push_back({std::string(what) + ", too large", artifact, std::nullopt, "No space left on device"});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_previous();
    auto result = run(c.artifact, [&](InstallStep step, const fs::path&) { return step == c.failing; });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Failure::FileSystem);
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(read_file(install_path), previous);
    struct stat info {};
    ASSERT_EQ(::stat(install_path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode, S_IFREG | 0755);
    EXPECT_EQ(info.st_uid, k_other_user);
    EXPECT_EQ(tree_of(app), std::set<std::string>{"Ostrel.AppImage"});
    expect_no_backup_left({tmp});
  }
}

}  // namespace
}  // namespace ostrel::update
