// AppImage install on one file system: raw and tar.gz artifacts, hostile
// archives, and a failure injected at every step.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "support/install_support.hpp"
#include "update/file_identity.hpp"
#include "update/install.hpp"

namespace ostrel::update {
namespace {

using namespace testing;
using Kind = TarEntry::Kind;

// Backup directories are named by this prefix plus six characters. The tests look for leftovers by
// the prefix, so an empty result means that the backup is gone.
constexpr const char* k_backup_prefix = "shell_current_app";

// Each test gets a new fixture, and with it a new sandbox, record and environment. Tests change
// record or env in place and then call run(), which passes both to install() as they stand at that
// moment. Inside a test nothing is reset, so a loop that installs more than once has to put the
// old file back itself when it depends on it.
class AppImageInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    app_dir = sandbox.dir("app");
    tmp_dir = sandbox.dir("tmp");
    install_path = app_dir / "Ostrel.AppImage";
    // Mode 0751 is an uncommon one, so a mode that was kept cannot be mistaken for a default such
    // as 0755 or 0644.
    write_file(install_path, old_content, 0751);
    record.install_path = install_path;
    // HOME and the cache directory lie in the sandbox too. The debris test relies on the directory
    // "cache" having been made here.
    env =
        environment_of({{"TMPDIR", tmp_dir}, {"HOME", sandbox.dir("home")}, {"XDG_CACHE_HOME", sandbox.dir("cache")}});
  }

  // Passes no bundle type. The test that varies the type calls install() directly.
  UpdateResult<void> run(const Bytes& artifact) { return install(record, artifact, std::nullopt, env); }

  // Holds only if the test began with old_content at mode 0751. The exact listing of app_dir also
  // catches a stray file left beside the program, whatever its name.
  void expect_previous_file_intact() {
    EXPECT_EQ(read_file(install_path), old_content);
    EXPECT_EQ(mode_of(install_path), S_IFREG | 0751);
    EXPECT_EQ(tree_of(app_dir), std::set<std::string>{"Ostrel.AppImage"});
    EXPECT_TRUE(entries_with_prefix(tmp_dir, k_backup_prefix).empty());
  }

  Sandbox sandbox;
  fs::path app_dir, tmp_dir, install_path;
  // The literal is in two parts because a hex escape takes every hex digit that follows: in one
  // piece, the E of ELF would become part of \x7f.
  Bytes old_content = bytes_of(
      "previous AppImage\x7f"
      "ELF");
  UpdateRecord record;
  InstallEnvironment env;
};

TEST_F(AppImageInstall, RawArtifactReplacesTheFileAndKeepsItsMode) {
  Bytes artifact(200'000);
  // The multiplier is odd, so the pattern runs through all 256 byte values before it repeats, and
  // lost or shifted data shows up unless the shift is a multiple of 256. It begins 7, 38, 69,
  // which is not the gzip magic, so the artifact counts as raw.
  for (std::size_t i = 0; i < artifact.size(); ++i) artifact[i] = static_cast<std::uint8_t>(i * 31 + 7);
  fs::path backup_dir;
  mode_t backup_mode = 0;
  Bytes kept_at_replace;
  // Install calls the hook at each step with the path concerned; at KeepPrevious that is the
  // backup directory, which already exists by then. Returning false lets the step go on, and
  // returning true makes it fail. The directory is gone once run() returns, so whatever is to be
  // checked about it must be recorded here.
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
  // The prefix has 17 characters, so a full name such as shell_current_appA1b2C3 has 23.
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
    // Without the old content back in place, the next type would pass even if its install wrote
    // nothing, since the artifact is the same each time.
    write_file(install_path, old_content, 0751);
  }
}

TEST_F(AppImageInstall, TarGzInstallsTheFirstAppImageEntryWithItsModeAndTime) {
  // The README and the directory come first to show that entries which don't qualify are passed
  // over, and the second AppImage shows that the search stops at the first. Mode 0750 differs from
  // the old file's 0751, so the check below tells the entry's mode from a kept one; a raw
  // artifact, which carries no mode, keeps the old one.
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
  // Each entry misses by one thing. The match is case-sensitive, .AppImage must be the last
  // extension and must follow a stem, and a directory doesn't count even with a fitting name.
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
  // For link entries the third field is the link's target, not data. Links are skipped even when
  // their name fits, and the search goes on to the next regular file. Names with a parent or
  // absolute path do qualify, but only through their extension: "escaped" ends up at the install
  // path and no escape.AppImage appears in the outside directory.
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
  // Taken once all directories and the secret exist. The listing holds names, not contents, so the
  // secret's bytes are compared separately after each case.
  const auto before = tree_of(sandbox.root());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A case that succeeds replaces the file, so the old content and mode must return before the
    // next one, or the check for an intact file would fail in "links only".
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
  // Keeps the low byte of each random number. The fixed seed makes the archive the same in every
  // run.
  for (auto& c : big) c = static_cast<char>(random());
  auto whole = make_tar_gz({{"x.AppImage", Kind::File, big}});
  // The half that remains still yields the entry's header and the start of its data. Install
  // therefore finds a fitting entry and fails while reading it, which is a FileSystem error. The
  // garbage below never yields an entry, so it ends as an archive without a binary.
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

// Runs five failing steps for each of two artifacts, ten installs in all, with no reset between
// them. This works because every failed install must leave the old file in place, and the check at
// the end of each round confirms it for the next.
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
      // Returning true makes Install treat the step as failed with an input/output error, whose
      // system text is expected below. The failing step is captured by value, so the hook doesn't
      // depend on the loop variable.
      env.step_hook = [failing](InstallStep step, const fs::path&) { return step == failing; };
      auto result = run(artifact);
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().kind, Failure::FileSystem);
      EXPECT_EQ(result.error().message, "Input/output error");
      expect_previous_file_intact();
    }
  }
}

// Interrupted Installs leave backup directories in any of the three places.
// The next Install removes this user's that no live Install holds, whatever
// they hold, and nothing else: no other name, no link, nothing a link
// points to, no directory with a directory inside.
TEST_F(AppImageInstall, DebrisOfInterruptedInstallsIsRemovedAndNothingElse) {
  const auto cache_dir = sandbox.root() / "cache";
  const auto outside = sandbox.dir("outside");
  write_file(outside / "keep", bytes_of("not debris"), 0644);
  enum class Left { Debris, Kept };
  struct Case {
    fs::path path;
    std::function<void(const fs::path&)> make;
    Left left;
  };
  // Imitates an install that stopped while writing: the previous program kept as a hard link, and
  // a partial new one. Removing the directory drops one name of the old file and leaves the
  // install path's own name alone. A failed ASSERT here leaves only the lambda, not the test.
  const auto with_files = [&](const fs::path& dir) {
    fs::create_directory(dir);
    ASSERT_EQ(::link(install_path.c_str(), (dir / "current_app.AppImage").c_str()), 0);
    write_file(dir / "next_app.AppImage", bytes_of("half a new program"), 0600);
  };
  const auto empty_dir = [](const fs::path& dir) { fs::create_directory(dir); };
  const auto link_to_outside = [&](const fs::path& at) { fs::create_directory_symlink(outside, at); };
  // Debris needs the prefix and exactly six letters or digits. A1b2C3 goes, while ABC is too
  // short, ABCDEFG too long, and -_.x!y has the right length but wrong characters. FILE00, LINK00
  // and NESTED have fitting names and are kept for what they are: a file, a link, and a directory
  // holding another. In LINKIN the link itself is removed, but not the file it points to.
  std::vector<Case> cases{
      {tmp_dir / "shell_current_appA1b2C3", with_files, Left::Debris},
      {cache_dir / "shell_current_appZZZZZZ", with_files, Left::Debris},
      {app_dir / "shell_current_app000000", with_files, Left::Debris},
      {tmp_dir / "shell_current_appEMPTY0", empty_dir, Left::Debris},
      {tmp_dir / "shell_current_appLINKIN",
       [&](const fs::path& dir) {
         fs::create_directory(dir);
         fs::create_symlink(outside / "keep", dir / "current_app.AppImage");
       },
       Left::Debris},
      {tmp_dir / "shell_current_app", empty_dir, Left::Kept},
      {tmp_dir / "shell_current_appABC", empty_dir, Left::Kept},
      {tmp_dir / "shell_current_appABCDEFG", empty_dir, Left::Kept},
      {tmp_dir / "shell_current_app-_.x!y", empty_dir, Left::Kept},
      {tmp_dir / "shell_rpm_updateABCDEF", empty_dir, Left::Kept},
      {tmp_dir / "shell_current_appFILE00", [](const fs::path& file) { write_file(file, bytes_of("a file"), 0644); },
       Left::Kept},
      {tmp_dir / "shell_current_appLINK00", link_to_outside, Left::Kept},
      {tmp_dir / "shell_current_appNESTED",
       [](const fs::path& dir) {
         fs::create_directories(dir / "inner");
         write_file(dir / "file", bytes_of("beside a directory"), 0644);
       },
       Left::Kept},
  };
  // Giving a directory to another user needs root, so for other users this case is left out.
  if (::geteuid() == 0) {
    // Another user's, as root can make one.
    cases.push_back({tmp_dir / "shell_current_appOTHER0",
                     [](const fs::path& dir) {
                       fs::create_directory(dir);
                       ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
                     },
                     Left::Kept});
  }
  // All cases are set up before one single install, so the sweep meets them side by side and must
  // tell them apart.
  for (const auto& c : cases) c.make(c.path);
  const auto outside_before = tree_of(outside);

  ASSERT_TRUE(run(bytes_of("new program")).has_value());
  EXPECT_EQ(read_file(install_path), bytes_of("new program"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // symlink_status looks at the link itself. Plain exists() would follow it and report on the
    // target instead.
    EXPECT_EQ(fs::exists(fs::symlink_status(c.path)), c.left == Left::Kept);
  }
  // A directory that is kept must be kept whole: the file beside the inner directory may not be
  // deleted before the inner one is noticed.
  EXPECT_TRUE(fs::exists(tmp_dir / "shell_current_appNESTED" / "file"));
  EXPECT_EQ(tree_of(outside), outside_before);
  EXPECT_EQ(read_file(outside / "keep"), bytes_of("not debris"));
}

// Install replaces only the file the process started from (the record's
// identity): one that another instance renamed into place, or that was
// rewritten in place, stays. Checked again just before the rename.
TEST_F(AppImageInstall, AFileThatChangedSinceTheStartIsNotReplaced) {
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  // Writes a separate file and renames it over the install path, so the path stays the same but
  // now names another file. The source lies in app_dir so that the rename stays within one
  // directory.
  const auto rename_in = [&](const Bytes& content) {
    write_file(app_dir / "incoming", content, 0751);
    fs::rename(app_dir / "incoming", install_path);
  };
  // Sets whole seconds only and leaves the access time as it is. The cases can put a time back
  // exactly only because the starting time is set through this function too.
  const auto set_mtime = [&](std::time_t seconds) {
    const std::array<timespec, 2> times{timespec{0, UTIME_OMIT}, timespec{seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, install_path.c_str(), times.data(), 0), 0);
  };
  // Each case differs from the start in another respect: which file it is, its modification time,
  // or its size. The other two are held equal, so no case passes on the strength of another's
  // difference.
  const std::vector<Case> cases{
      {"another file renamed into place, same content and times",
       [&] {
         struct stat info {};
         ASSERT_EQ(::stat(install_path.c_str(), &info), 0);
         rename_in(old_content);
         set_mtime(info.st_mtim.tv_sec);
       }},
      {"rewritten in place, same size, another time",
       [&] {
         // Opening for both reading and writing keeps the existing content. One byte is
         // overwritten, p by P, and the size stays the same.
         std::fstream out(install_path, std::ios::binary | std::ios::in | std::ios::out);
         out.write("P", 1);
         // The close must come before the time is set, since data flushed later would change the
         // modification time again.
         out.close();
         set_mtime(1'000'000'000);
       }},
      {"grown in place, time put back",
       [&] {
         struct stat info {};
         ASSERT_EQ(::stat(install_path.c_str(), &info), 0);
         // The temporary stream is flushed and closed at the end of this statement, before the
         // time is put back. The file is then four bytes longer with its old time.
         std::ofstream(install_path, std::ios::binary | std::ios::app) << "more";
         set_mtime(info.st_mtim.tv_sec);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(install_path, old_content, 0751);
    // Gives the file a time without a fraction of a second. With a fraction, set_mtime could not
    // restore it, and the first and third cases would be caught by their time alone.
    set_mtime(1'500'000'000);
    // The order matters: the identity stands for the file at program start, so it is taken after
    // the reset and before the change.
    auto started = FileIdentity::of(install_path);
    ASSERT_TRUE(started);
    c.change();
    // What must survive is the changed file, not old_content, so the expected bytes are read after
    // the change.
    const auto changed = read_file(install_path);
    record.install_identity = *started;
    auto result = run(bytes_of("an older release"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Failure::InstallPathChanged);
    EXPECT_EQ(result.error().message, "the file at the install path is no longer the one this program started from");
    EXPECT_EQ(read_file(install_path), changed);
    EXPECT_TRUE(entries_with_prefix(tmp_dir, k_backup_prefix).empty());
  }

  // Changed while Install runs, just before its rename: with the record's
  // identity, and with none (the file Install found at its start).
  for (const bool known : {true, false}) {
    SCOPED_TRACE(known ? "identity from the start" : "no identity given");
    write_file(install_path, old_content, 0751);
    auto started = FileIdentity::of(install_path);
    ASSERT_TRUE(started);
    record.install_identity = known ? std::optional(*started) : std::nullopt;
    // The swap happens at the Replace step, after Install's earlier work is done. The hook reports
    // no failure, so the error has to come from Install's own check after the hook.
    env.step_hook = [&](InstallStep step, const fs::path&) {
      if (step == InstallStep::Replace) rename_in(bytes_of("1.29.0, installed meanwhile"));
      return false;
    };
    auto result = run(bytes_of("1.28.0"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Failure::InstallPathChanged);
    EXPECT_EQ(read_file(install_path), bytes_of("1.29.0, installed meanwhile"));
    EXPECT_TRUE(entries_with_prefix(tmp_dir, k_backup_prefix).empty());
  }

  // Unchanged: installed.
  env.step_hook = nullptr;
  write_file(install_path, old_content, 0751);
  record.install_identity = *FileIdentity::of(install_path);
  ASSERT_TRUE(run(bytes_of("new program")).has_value());
  EXPECT_EQ(read_file(install_path), bytes_of("new program"));
}

// The install path's lock file goes to the runtime directory, else the
// cache directory, else the temporary directory, and is gone afterwards.
TEST_F(AppImageInstall, TheInstallLockFileIsInTheFirstUsablePlaceAndGoesAgain) {
  const auto runtime = sandbox.dir("runtime");
  const auto cache_dir = sandbox.dir("cache");
  struct Case {
    const char* what;
    std::map<std::string, std::string> variables;
    fs::path expected;
  };
  // Each case replaces the fixture's whole environment, so the earlier HOME is gone too. The
  // second case names a runtime directory that doesn't exist, which must be passed over, not
  // created or reported as an error.
  const std::vector<Case> cases{
      {"runtime directory",
       {{"XDG_RUNTIME_DIR", runtime}, {"XDG_CACHE_HOME", cache_dir}, {"TMPDIR", tmp_dir}},
       runtime},
      {"runtime directory missing",
       {{"XDG_RUNTIME_DIR", (sandbox.root() / "gone").string()}, {"XDG_CACHE_HOME", cache_dir}, {"TMPDIR", tmp_dir}},
       cache_dir},
      {"no runtime or cache directory", {{"TMPDIR", tmp_dir}}, tmp_dir},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    env = environment_of(c.variables);
    std::vector<std::string> during;
    // The lock file exists only while Install runs, so it is looked for from inside the hook, at
    // the last step before the new file takes its place.
    env.step_hook = [&](InstallStep step, const fs::path&) {
      if (step == InstallStep::Replace) during = entries_with_prefix(c.expected, "ostrel-install-");
      return false;
    };
    ASSERT_TRUE(run(bytes_of("new program")).has_value());
    // Must stop the test on failure, because front() on an empty vector is undefined.
    ASSERT_EQ(during.size(), 1u);
    EXPECT_TRUE(during.front().ends_with(".lock")) << during.front();
    // Looks in all three places, not just the expected one, to catch a lock file left somewhere
    // else.
    for (const auto& place : {runtime, cache_dir, tmp_dir}) {
      EXPECT_TRUE(entries_with_prefix(place, "ostrel-install-").empty()) << place;
    }
  }
}

TEST_F(AppImageInstall, FileSystemErrorsCarryTheSystemText) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  // The TMPDIR case has to stay last: it replaces env, and nothing restores it for a case that
  // follows.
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
    // Puts back the file that the first case removes, so that the second fails on its temporary
    // directory alone.
    write_file(install_path, old_content, 0751);
    c.arrange();
    auto result = run(bytes_of("new"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Failure::FileSystem);
    // Both causes give the same system error text, passed on without a path or prefix.
    EXPECT_EQ(result.error().message, "No such file or directory");
    EXPECT_TRUE(entries_with_prefix(tmp_dir, k_backup_prefix).empty());
  }
}

}  // namespace
}  // namespace ostrel::update
