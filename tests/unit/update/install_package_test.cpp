// The package cascade against stand-in pkexec, zenity, kdialog and sudo
// scripts that record their arguments, standard input and environment.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "support/install_support.hpp"
#include "update/file_identity.hpp"
#include "update/install.hpp"

namespace ostrel::update {
namespace {

using namespace testing;

// Runs install() on Debian and RPM artifacts while PATH points at a directory of generated shell
// scripts, then compares what those scripts logged with the expected command lines. SetUp lays out
// the sandbox, add() writes one script per StandIn, run() performs the installation, and calls()
// and logged() read the results back. The scripts append to one shared "calls" file, so its line
// order is the order in which tools were started. A test that installs more than once has to clear
// that file before it expects a fresh list. Tests steer the outcome through exit statuses, dialog
// output and the variables map.
struct StandIn {
  StandIn(std::string program, int exit_status = 0, int exit_status_with_password = 0,
          std::optional<std::string> printed = std::nullopt)
      : name(std::move(program)),
        status(exit_status),
        status_with_password(exit_status_with_password),
        output(std::move(printed)) {}

  std::string name;
  int status;                         // exit status (for sudo: of the plain call)
  int status_with_password;           // sudo -S only
  // Without a value add() writes no .output file, and the script prints nothing.
  std::optional<std::string> output;  // what a dialog prints
};

// An ar archive whose first member is named debian-binary and holds the four bytes "2.0\n". A
// later test keeps the "!<arch>" line but changes the member name, and that artifact is refused.
const Bytes k_deb = bytes_of("!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n");
// Four magic bytes followed by filler, 200 bytes in all. The length matters: the same bytes cut to
// 96 are refused as an unknown format.
Bytes rpm_bytes() {
  Bytes rpm(200, 0x42);
  rpm[0] = 0xED;
  rpm[1] = 0xAB;
  rpm[2] = 0xEE;
  rpm[3] = 0xDB;
  return rpm;
}

class PackageInstall : public ::testing::Test {
 protected:
  // PATH holds bin_dir alone, so a tool that a test does not add cannot be found, whatever is
  // installed on the machine. The directory of install_path exists, but the program file itself is
  // not written here.
  void SetUp() override {
    bin_dir = sandbox.dir("bin");
    log_dir = sandbox.dir("log");
    tmp_dir = sandbox.dir("tmp");
    record.install_path = sandbox.dir("usr-bin") / "ostrel-desktop";
    variables = {{"TMPDIR", tmp_dir}, {"HOME", sandbox.dir("home")}, {"PATH", bin_dir.string()}};
  }

  // Writes an executable script named after the tool. A call such as "sudo -S dpkg -i X" is logged
  // as "sudo [-S] [dpkg] [-i] [X]", one bracket per argument, so an argument with spaces stays
  // recognisable as one.
  void add(const StandIn& s) {
    // The output goes through a file that the script copies with cat, so invalid UTF-8 and
    // trailing newlines reach the caller unchanged and need no shell quoting.
    if (s.output) write_file(log_dir / (s.name + ".output"), bytes_of(*s.output), 0644);
    std::ostringstream script;
    script << "#!/bin/sh\nPATH=/usr/bin:/bin\nlog='" << log_dir.string() << "'\n"
           << "{ printf '%s' '" << s.name << R"('; for a in "$@"; do printf ' [%s]' "$a"; done; echo; } >> )"
           << "\"$log/calls\"\n"
           << "for a in \"$@\"; do last=$a; done\n"
           << R"(case "$last" in */package.rpm) cat "$last" > "$log/)" << s.name << ".package\"\n"
           << R"(  stat -c %a "${last%/*}" > "$log/)" << s.name << ".dirmode\";; esac\n"
           << "env > \"$log/" << s.name << ".env\"\n"
           << "[ -f \"$log/" << s.name << ".output\" ] && cat \"$log/" << s.name << ".output\"\n"
           << R"(if [ "$1" = "-S" ]; then cat > "$log/)" << s.name << ".stdin\"; exit " << s.status_with_password
           << "; fi\nexit " << s.status << "\n";
    write_file(bin_dir / s.name, bytes_of(script.str()), 0755);
  }

  // Builds the environment anew from variables on each call, so a test can change the map between
  // two runs.
  UpdateResult<void> run(const Bytes& artifact, BundleType type) {
    return install(record, artifact, type, environment_of(variables));
  }

  // Returns the logged command lines in order, or an empty vector when no script ran and the log
  // does not exist. A package path under tmp_dir becomes "[TMP/PKG]"; under another directory that
  // directory is kept, as in "[/some/dir/PKG]". A path that does not match the pattern stays as
  // logged and so fails the comparison.
  std::vector<std::string> calls() {
    std::vector<std::string> lines;
    std::ifstream in(log_dir / "calls");
    for (std::string line; std::getline(in, line);) {
      // The package path differs every run; show where it was instead.
      static const std::regex k_package(R"(\[([^\]]*)/shell_rpm_update[A-Za-z0-9]{6}/package\.rpm\])");
      std::smatch m;
      if (std::regex_search(line, m, k_package)) {
        auto place = fs::path(m[1].str()) == tmp_dir ? std::string("TMP") : m[1].str();
        // The match refers into line, so the new text is built in full before it is assigned.
        line = m.prefix().str() + "[" + place + "/PKG]" + m.suffix().str();
      }
      lines.push_back(line);
    }
    return lines;
  }

  std::string logged(const std::string& name) {
    auto content = read_file(log_dir / name);
    return {content.begin(), content.end()};
  }

  Sandbox sandbox;
  fs::path bin_dir, log_dir, tmp_dir;
  std::map<std::string, std::string> variables;
  // install_identity stays unset except in the test of a replaced program.
  UpdateRecord record;
};

// The expected log lines of the two dialogs. They pin the exact arguments, so a changed prompt
// text has to be changed here as well.
const std::string k_zenity =
    "zenity [--password] [--title=Authentication Required] [--text=Enter your password to install the update:]";
const std::string k_kdialog = "kdialog [--password] [Enter your password to install the update:]";

// The order under test is pkexec, then a password dialog (zenity before kdialog) feeding sudo -S,
// then plain sudo. Each case lists the tools that exist and how they exit, and the calls that must
// follow from that.
TEST_F(PackageInstall, CascadeTakesEachToolInTurn) {
  struct Case {
    const char* what;
    std::vector<StandIn> stand_ins;
    std::vector<std::string> calls;
    std::optional<std::string> password_input;  // what sudo -S read
    // No value means that the installation must succeed.
    std::optional<Failure> failure;
  };
  // The password is trimmed at both ends and gets one newline: "  s3cret pass \n" arrives as
  // "s3cret pass\n", its inner space kept. Invalid UTF-8 becomes U+FFFD: the single byte ff gives
  // one, and the cut-off sequence e2 80 gives one as well. A dialog that exits with a failure has
  // its output ignored, as "ignored" shows. A failing sudo -S is followed by plain sudo without a
  // second dialog.
  const std::vector<Case> cases{
      {"pkexec succeeds: no dialog",
       {{"pkexec", 0}, {"zenity", 0, 0, "pw"}, {"sudo"}},
       {"pkexec [dpkg] [-i] [TMP/PKG]"},
       std::nullopt,
       std::nullopt},
      {"no pkexec, zenity password reaches sudo -S",
       {{"zenity", 0, 0, "  s3cret pass \n"}, {"sudo", 0, 0}},
       {k_zenity, "sudo [-S] [dpkg] [-i] [TMP/PKG]"},
       "s3cret pass\n",
       std::nullopt},
      {"pkexec dismissed, zenity fails, kdialog answers with invalid UTF-8",
       {{"pkexec", 126}, {"zenity", 1, 0, "ignored"}, {"kdialog", 0, 0, "kd\xffpw\xe2\x80\n"}, {"sudo", 0, 0}},
       {"pkexec [dpkg] [-i] [TMP/PKG]", k_zenity, k_kdialog, "sudo [-S] [dpkg] [-i] [TMP/PKG]"},
       "kd\xEF\xBF\xBDpw\xEF\xBF\xBD\n",
       std::nullopt},
      {"no dialog at all: plain sudo", {{"sudo", 0}}, {"sudo [dpkg] [-i] [TMP/PKG]"}, std::nullopt, std::nullopt},
      {"both dialogs fail: plain sudo",
       {{"zenity", 5}, {"kdialog", 1}, {"sudo", 0}},
       {k_zenity, k_kdialog, "sudo [dpkg] [-i] [TMP/PKG]"},
       std::nullopt,
       std::nullopt},
      {"wrong password, then plain sudo succeeds",
       {{"zenity", 0, 0, "wrong"}, {"sudo", 0, 1}},
       {k_zenity, "sudo [-S] [dpkg] [-i] [TMP/PKG]", "sudo [dpkg] [-i] [TMP/PKG]"},
       "wrong\n",
       std::nullopt},
      {"everything fails",
       {{"pkexec", 1}, {"zenity", 0, 0, "pass word"}, {"sudo", 1, 1}},
       {"pkexec [dpkg] [-i] [TMP/PKG]", k_zenity, "sudo [-S] [dpkg] [-i] [TMP/PKG]", "sudo [dpkg] [-i] [TMP/PKG]"},
       "pass word\n",
       Failure::PackageFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Scripts, .output files and the appended log of the previous case would otherwise carry over
    // into this one.
    fs::remove_all(bin_dir);
    fs::remove_all(log_dir);
    fs::create_directories(bin_dir);
    fs::create_directories(log_dir);
    for (const auto& s : c.stand_ins) add(s);

    auto result = run(k_deb, BundleType::Deb);
    if (c.failure) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().kind, *c.failure);
      EXPECT_EQ(result.error().message, "Failed to install package");
    } else {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a successful result.
      EXPECT_TRUE(result.has_value()) << result.error().message;
    }
    EXPECT_EQ(calls(), c.calls);
    // The word before the first space of the last expected call, for example "sudo" from "sudo
    // [-S] [dpkg] ...", names the tool whose records are checked next.
    const auto& tool = c.calls.back().substr(0, c.calls.back().find(' '));
    EXPECT_EQ(logged(tool + ".package"), std::string(k_deb.begin(), k_deb.end()));
    // The directory that holds the package must be open to its owner alone while the tool runs.
    EXPECT_EQ(logged(tool + ".dirmode"), "700\n");
    if (c.password_input) {
      EXPECT_EQ(logged("sudo.stdin"), *c.password_input);
      // The password travels only through the pipe.
      auto bare = c.password_input->substr(0, c.password_input->size() - 1);
      EXPECT_EQ(logged("calls").find(bare), std::string::npos);
      EXPECT_EQ(logged("sudo.env").find(bare), std::string::npos);
    } else {
      // The script writes this file just for -S, so its absence shows that no password was
      // offered.
      EXPECT_FALSE(fs::exists(log_dir / "sudo.stdin"));
    }
    // The temporary directory must be gone after failure as well as after success.
    EXPECT_TRUE(entries_with_prefix(tmp_dir, "shell_rpm_update").empty());
  }
}

TEST_F(PackageInstall, RpmBuildRunsRpmUpgrade) {
  add({"pkexec", 0});
  ASSERT_TRUE(run(rpm_bytes(), BundleType::Rpm).has_value());
  EXPECT_EQ(calls(), std::vector<std::string>{"pkexec [rpm] [-U] [TMP/PKG]"});
  EXPECT_TRUE(entries_with_prefix(tmp_dir, "shell_rpm_update").empty());
}

TEST_F(PackageInstall, ArtifactOfTheWrongFormatStartsNoTool) {
  // Both tools exist and would succeed, so an empty log proves that the format check stopped the
  // installation, not a missing program.
  add({"pkexec", 0});
  add({"sudo", 0});
  // The magic bytes survive the cut from 200 to 96, which leaves the length as the sole difference
  // from an accepted RPM.
  Bytes short_rpm = rpm_bytes();
  short_rpm.resize(96);
  struct Case {
    const char* what;
    Bytes artifact;
    BundleType type;
  };
  // The first artifact is split into two literals because a hex escape takes in all hex digits
  // that follow it: "\x7fELF" would read the E as part of the number.
  const std::vector<Case> cases{
      {"AppImage bytes for a Debian build",
       bytes_of("\x7f"
                "ELF AppImage"),
       BundleType::Deb},
      {"RPM for a Debian build", rpm_bytes(), BundleType::Deb},
      {"ar archive that is no Debian package", bytes_of("!<arch>\nother-member  "), BundleType::Deb},
      {"Debian package for an RPM build", k_deb, BundleType::Rpm},
      {"RPM lead only, 96 bytes", short_rpm, BundleType::Rpm},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = run(c.artifact, c.type);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Failure::UnknownArtifactFormat);
    EXPECT_EQ(result.error().message, "invalid updater binary format");
  }
  // Checked once after the loop: the log is not cleared between cases, so a call made in one of
  // them would still show.
  EXPECT_FALSE(fs::exists(log_dir / "calls"));
  EXPECT_TRUE(entries_with_prefix(tmp_dir, "shell_rpm_update").empty());
}

TEST_F(PackageInstall, PackageDirectoryGoesToTheFirstPlaceThatWorks) {
  // TMPDIR is tried first and .cache under HOME after it. The calls show the full cache path
  // because calls() shortens tmp_dir alone.
  add({"pkexec", 0});
  const auto cache = sandbox.dir("home") / ".cache";
  fs::create_directories(cache);
  variables["TMPDIR"] = (sandbox.root() / "missing").string();
  ASSERT_TRUE(run(k_deb, BundleType::Deb).has_value());
  EXPECT_EQ(calls(), std::vector<std::string>{"pkexec [dpkg] [-i] [" + cache.string() + "/PKG]"});

  // A write that fails in the first place moves on to the next one.
  fs::remove(log_dir / "calls");
  variables["TMPDIR"] = tmp_dir.string();
  InstallEnvironment env = environment_of(variables);
  int writes = 0;
  // Fails the first package write and lets later ones through: in tmp_dir writes is 0 and the hook
  // answers true, in the cache it is 1 and the answer is false. Other steps do not advance the
  // counter, because && stops before it.
  env.step_hook = [&](InstallStep step, const fs::path&) { return step == InstallStep::WritePackage && writes++ == 0; };
  ASSERT_TRUE(install(record, k_deb, BundleType::Deb, env).has_value());
  EXPECT_EQ(calls(), std::vector<std::string>{"pkexec [dpkg] [-i] [" + cache.string() + "/PKG]"});
  // The directory already created in tmp_dir for the failed write must be removed too.
  EXPECT_TRUE(entries_with_prefix(tmp_dir, "shell_rpm_update").empty());
  EXPECT_TRUE(entries_with_prefix(cache, "shell_rpm_update").empty());
}

// A package tool installs an older package over a newer one: when the
// program file the process started from was replaced meanwhile (another
// instance's update, the user's package manager), no tool is started.
TEST_F(PackageInstall, AProgramReplacedSinceTheStartStartsNoTool) {
  add({"pkexec", 0});
  write_file(record.install_path, bytes_of("ostrel-desktop 1.27.1"), 0755);
  auto started = FileIdentity::of(record.install_path);
  ASSERT_TRUE(started);
  record.install_identity = *started;
  // Writing a second file and renaming it over the path puts a different file there. Overwriting
  // the old one in place would keep its inode.
  write_file(record.install_path.parent_path() / "dpkg-new", bytes_of("ostrel-desktop 1.29.0"), 0755);
  fs::rename(record.install_path.parent_path() / "dpkg-new", record.install_path);

  auto result = run(k_deb, BundleType::Deb);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, Failure::InstallPathChanged);
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(entries_with_prefix(tmp_dir, "shell_rpm_update").empty());

  // With the identity of the present file the same call goes through, so the mismatch alone had
  // stopped the first attempt.
  record.install_identity = *FileIdentity::of(record.install_path);
  ASSERT_TRUE(run(k_deb, BundleType::Deb).has_value());
  EXPECT_EQ(calls(), std::vector<std::string>{"pkexec [dpkg] [-i] [TMP/PKG]"});
}

TEST_F(PackageInstall, FailuresWithoutATool) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> variables;
    Failure kind;
    const char* message;
  };
  const auto missing = (sandbox.root() / "missing").string();
  const std::vector<Case> cases{
      // The install path's directory is missing too.
      {"no place for the package",
       {{"TMPDIR", missing}, {"PATH", bin_dir.string()}},
       Failure::NoTempDir,
       "failed to create temporary directory"},
      {"no sudo to fall back on",
       {{"TMPDIR", tmp_dir.string()}, {"PATH", bin_dir.string()}},
       Failure::FileSystem,
       "No such file or directory"},
  };
  // Takes away the program's own directory as a possible place for the package.
  record.install_path = fs::path(missing) / "bin" / "ostrel-desktop";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Replaces the whole map, which also removes HOME and with it the cache directory.
    variables = c.variables;
    auto result = run(k_deb, BundleType::Deb);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, c.kind);
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_TRUE(entries_with_prefix(tmp_dir, "shell_rpm_update").empty());
  }
}

}  // namespace
}  // namespace ostrel::update
