// AppImage install on one file system: raw and tar.gz artifacts, hostile
// archives, and a failure injected at every step.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <random>

#include "support/install_support.hpp"
#include "update/install.hpp"

namespace ostrel::update {
namespace {

using namespace testing;
using Kind = TarEntry::Kind;

constexpr const char* k_backup_prefix = "shell_current_app";

class AppImageInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    app_dir = sandbox.dir("app");
    tmp_dir = sandbox.dir("tmp");
    install_path = app_dir / "Ostrel.AppImage";
    write_file(install_path, old_content, 0751);
    record.install_path = install_path;
    env =
        environment_of({{"TMPDIR", tmp_dir}, {"HOME", sandbox.dir("home")}, {"XDG_CACHE_HOME", sandbox.dir("cache")}});
  }

  UpdateResult<void> run(const Bytes& artifact) { return install(record, artifact, std::nullopt, env); }

  void expect_previous_file_intact() {
    EXPECT_EQ(read_file(install_path), old_content);
    EXPECT_EQ(mode_of(install_path), S_IFREG | 0751);
    EXPECT_EQ(tree_of(app_dir), std::set<std::string>{"Ostrel.AppImage"});
    EXPECT_TRUE(entries_with_prefix(tmp_dir, k_backup_prefix).empty());
  }

  Sandbox sandbox;
  fs::path app_dir, tmp_dir, install_path;
  Bytes old_content = bytes_of(
      "previous AppImage\x7f"
      "ELF");
  UpdateRecord record;
  InstallEnvironment env;
};

TEST_F(AppImageInstall, RawArtifactReplacesTheFileAndKeepsItsMode) {
  Bytes artifact(200'000);
  for (std::size_t i = 0; i < artifact.size(); ++i) artifact[i] = static_cast<std::uint8_t>(i * 31 + 7);
  fs::path backup_dir;
  mode_t backup_mode = 0;
  Bytes kept_at_replace;
  env.step_hook = [&](InstallStep step, const fs::path& subject) {
    if (step == InstallStep::KeepPrevious) {
      backup_dir = subject;
      backup_mode = mode_of(subject);
    }
    // Until the rename, the previous program is both in place and kept.
    if (step == InstallStep::Replace) kept_at_replace = read_file(backup_dir / "current_app.AppImage");
    return false;
  };

  ASSERT_TRUE(run(artifact).has_value());
  EXPECT_EQ(read_file(install_path), artifact);
  EXPECT_EQ(mode_of(install_path), S_IFREG | 0751);
  EXPECT_EQ(backup_dir.parent_path(), tmp_dir);
  EXPECT_EQ(backup_dir.filename().string().size(), std::string(k_backup_prefix).size() + 6);
  EXPECT_EQ(backup_mode, S_IFDIR | 0700);
  EXPECT_EQ(kept_at_replace, old_content);
  EXPECT_FALSE(fs::exists(backup_dir));
  EXPECT_EQ(tree_of(app_dir), std::set<std::string>{"Ostrel.AppImage"});
}

TEST_F(AppImageInstall, EveryBuildButDebianAndRpmReplacesTheFile) {
  const std::vector<std::optional<BundleType>> types{std::nullopt, BundleType::AppImage, BundleType::Msi,
                                                     BundleType::Nsis, BundleType::App};
  for (auto type : types) {
    SCOPED_TRACE(type ? bundle_type_name(*type) : "no bundle type");
    // A Debian package's bytes are just bytes to an AppImage build.
    const Bytes artifact = bytes_of("!<arch>\ndebian-binary and more");
    ASSERT_TRUE(install(record, artifact, type, env).has_value());
    EXPECT_EQ(read_file(install_path), artifact);
    write_file(install_path, old_content, 0751);
  }
}

TEST_F(AppImageInstall, TarGzInstallsTheFirstAppImageEntryWithItsModeAndTime) {
  auto artifact = make_tar_gz({
      {"README.md", Kind::File, "read me", 0644, 1'000},
      {"bundle/", Kind::Directory, "", 0755, 1'000},
      {"bundle/Ostrel_2.0.0_amd64.AppImage", Kind::File, "new program", 0750, 1'234'567'890},
      {"bundle/Second.AppImage", Kind::File, "second", 0755, 1'000},
  });

  ASSERT_TRUE(run(artifact).has_value());
  EXPECT_EQ(read_file(install_path), bytes_of("new program"));
  EXPECT_EQ(mode_of(install_path), S_IFREG | 0750);
  struct stat info {};
  ASSERT_EQ(::stat(install_path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1'234'567'890);
  EXPECT_EQ(tree_of(app_dir), std::set<std::string>{"Ostrel.AppImage"});
  EXPECT_TRUE(entries_with_prefix(tmp_dir, k_backup_prefix).empty());
}

TEST_F(AppImageInstall, TarGzWithoutAnAppImageEntryLeavesThePreviousFile) {
  auto artifact = make_tar_gz({
      {"ostrel.appimage", Kind::File, "wrong case"},
      {".AppImage", Kind::File, "hidden name, no extension"},
      {"AppImage", Kind::File, "no extension"},
      {"Ostrel.AppImage.zsync", Kind::File, "other extension"},
      {"folder.AppImage/", Kind::Directory, ""},
  });

  auto result = run(artifact);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, Failure::ArchiveWithoutBinary);
  EXPECT_EQ(result.error().message, "binary for the current target not found in the archive");
  expect_previous_file_intact();
}

// Entry names and link entries never decide what is written where: only a
// regular file's data reaches the install path, and nothing else appears.
TEST_F(AppImageInstall, HostileArchivesWriteOnlyTheFirstRegularEntryToTheInstallPath) {
  const auto outside = sandbox.dir("outside");
  const auto secret = outside / "secret";
  write_file(secret, bytes_of("not for the archive"), 0600);
  struct Case {
    const char* what;
    std::vector<TarEntry> entries;
    std::optional<std::string> installed;  // none: no entry qualifies
  };
  const std::vector<Case> cases{
      {"symlink named .AppImage, then a file",
       {{"evil.AppImage", Kind::Symlink, secret.string()}, {"good.AppImage", Kind::File, "good"}},
       "good"},
      {"hard link named .AppImage, then a file",
       {{"README", Kind::File, "readme"}, {"hard.AppImage", Kind::Hardlink, "README"}, {"b.AppImage", Kind::File, "b"}},
       "b"},
      {"hard link to a file outside",
       {{"hard.AppImage", Kind::Hardlink, secret.string()}, {"c.AppImage", Kind::File, "c"}},
       "c"},
      {"parent-directory name", {{"../../../outside/escape.AppImage", Kind::File, "escaped"}}, "escaped"},
      {"absolute name", {{(outside / "abs.AppImage").string(), Kind::File, "absolute"}}, "absolute"},
      {"links only",
       {{"a.AppImage", Kind::Symlink, "/etc/passwd"}, {"b.AppImage", Kind::Hardlink, "/etc/passwd"}},
       std::nullopt},
  };
  const auto before = tree_of(sandbox.root());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(install_path, old_content, 0751);
    auto result = run(make_tar_gz(c.entries));
    if (c.installed) {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      EXPECT_EQ(read_file(install_path), bytes_of(*c.installed));
      EXPECT_TRUE(S_ISREG(mode_of(install_path)));
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().kind, Failure::ArchiveWithoutBinary);
      expect_previous_file_intact();
    }
    EXPECT_EQ(tree_of(sandbox.root()), before);
    EXPECT_EQ(read_file(secret), bytes_of("not for the archive"));
  }
}

TEST_F(AppImageInstall, DamagedArchivesFailAndLeaveThePreviousFile) {
  // Incompressible, so that half the archive still holds the entry's header.
  std::mt19937 random(7);
  std::string big(300'000, '\0');
  for (auto& c : big) c = static_cast<char>(random());
  auto whole = make_tar_gz({{"x.AppImage", Kind::File, big}});
  Bytes truncated(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
  Bytes garbage = bytes_of("\x1f\x8b\x08 this is not a gzip stream at all");
  struct Case {
    const char* what;
    Bytes artifact;
    Failure kind;
  };
  const std::vector<Case> cases{
      {"body cut off inside the entry", truncated, Failure::FileSystem},
      {"gzip magic, then garbage", garbage, Failure::ArchiveWithoutBinary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = run(c.artifact);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, c.kind) << result.error().message;
    EXPECT_FALSE(result.error().message.empty());
    expect_previous_file_intact();
  }
}

TEST_F(AppImageInstall, AFailureAtAnyStepLeavesThePreviousFileAndNoBackup) {
  const std::vector<InstallStep> steps{InstallStep::CreateBackupDir, InstallStep::KeepPrevious, InstallStep::WriteNew,
                                       InstallStep::FinishNew, InstallStep::Replace};
  const std::vector<std::pair<const char*, Bytes>> artifacts{
      {"raw", bytes_of("new raw program")},
      {"tar.gz", make_tar_gz({{"n.AppImage", Kind::File, "new packed program", 0700}})},
  };
  for (const auto& [what, artifact] : artifacts) {
    for (auto failing : steps) {
      SCOPED_TRACE(::testing::Message() << what << ", step " << static_cast<int>(failing));
      env.step_hook = [failing](InstallStep step, const fs::path&) { return step == failing; };
      auto result = run(artifact);
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().kind, Failure::FileSystem);
      EXPECT_EQ(result.error().message, "Input/output error");
      expect_previous_file_intact();
    }
  }
}

TEST_F(AppImageInstall, FileSystemErrorsCarryTheSystemText) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  const std::vector<Case> cases{
      {"install path missing", [&] { fs::remove(install_path); }},
      // A place that cannot hold the directory ends the search at once.
      {"TMPDIR does not exist",
       [&] {
         env = environment_of({{"TMPDIR", (sandbox.root() / "missing").string()}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(install_path, old_content, 0751);
    c.arrange();
    auto result = run(bytes_of("new"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Failure::FileSystem);
    EXPECT_EQ(result.error().message, "No such file or directory");
    EXPECT_TRUE(entries_with_prefix(tmp_dir, k_backup_prefix).empty());
  }
}

}  // namespace
}  // namespace ostrel::update
