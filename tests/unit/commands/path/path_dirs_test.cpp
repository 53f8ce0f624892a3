// Base directories of resolve_directory under a test's own HOME, XDG_* and
// executable directory, with a user-dirs.dirs fixture.
#include <gtest/gtest.h>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <map>

#include "commands/path/dirs.hpp"

namespace ostrel::commands::path {
namespace {

namespace fs = std::filesystem;

// Owns a new directory for its lifetime and deletes it with everything inside. Copying is disabled
// because two owners would both remove the same directory.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::path(::testing::TempDir()) / "path-dirs-XXXXXX").string();
    // Throws because gtest's ASSERT macros return from the enclosing function and cannot be used
    // in a constructor.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // With links resolved, this path can be compared as text with results that are themselves in
    // canonical form.
    m_path = fs::canonical(pattern);
  }
  ~TempDir() {
    // The error code keeps remove_all from throwing out of the destructor, which would end the
    // program.
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

void write_file(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  // The unnamed stream closes at the end of the statement, so the content is on disk before the
  // next lookup. Empty text still creates the file, which is how the marker files are made.
  std::ofstream(file, std::ios::binary) << text;
}

// Keeps a made-up environment in plain members, so the tests here never touch the process's own
// variables. A test sets the members and calls dir(), which builds a new context each time and so
// sees the latest values.
struct Fixture : ::testing::Test {
  TempDir tmp;
  // The transparent comparator lets find take a string_view without building a string.
  std::map<std::string, std::string, std::less<>> vars;
  std::optional<std::string> password_home;
  fs::path exe_dir;
  std::optional<std::string> appdir;

  // The lookups capture `this`, so a context must not outlive its fixture.
  DirectoryContext context() const {
    xdg::EnvironmentLookup env{[this](std::string_view name) -> std::optional<std::string> {
                                 auto it = vars.find(name);
                                 // A missing variable gives nullopt while an empty one gives an
                                 // empty string, so the code under test must treat empty HOME
                                 // itself.
                                 return it == vars.end() ? std::nullopt : std::optional(it->second);
                               },
                               [this] { return password_home; }};
    return DirectoryContext{env, "com.ostrelapp.client", "Ostrel", exe_dir, appdir};
  }
  std::string home() const { return (tmp.path() / "home").string(); }
  Result<std::string> dir(int number, const std::optional<std::string>& tail = std::nullopt) const {
    // Goes the same way as a command: the number is checked first, and an error from either step
    // comes back to the test.
    auto base = base_directory_from_json(number);
    if (!base) return std::unexpected(base.error());
    return resolve_directory(*base, tail, context());
  }
};

using BaseDirectories = Fixture;

TEST_F(BaseDirectories, XdgVariablesWhenAbsoluteElseBelowHome) {
  vars = {{"HOME", home()}};
  const std::string h = home();
  // With only HOME set, 4 and 5 share one directory, as do 14 and 15, and logs lie inside the
  // application's data directory.
  const std::map<int, std::string> fallback = {
      {2, h + "/.cache"},
      {3, h + "/.config"},
      {4, h + "/.local/share"},
      {5, h + "/.local/share"},
      {13, h + "/.config/com.ostrelapp.client"},
      {14, h + "/.local/share/com.ostrelapp.client"},
      {15, h + "/.local/share/com.ostrelapp.client"},
      {16, h + "/.cache/com.ostrelapp.client"},
      {17, h + "/.local/share/com.ostrelapp.client/logs"},
      {19, h + "/.local/bin"},
      {20, h + "/.local/share/fonts"},
      {21, h},
      {12, "/tmp"},
  };
  // A failed lookup becomes "<fail>", so the test reports the mismatch and continues instead of
  // throwing.
  for (const auto& [number, want] : fallback) EXPECT_EQ(dir(number).value_or("<fail>"), want) << number;

  // Relative values do not count; absolute ones replace the fallback.
  vars.insert({{"XDG_CACHE_HOME", "relative/cache"},
               {"XDG_CONFIG_HOME", "/x/config"},
               {"XDG_DATA_HOME", "/x/data"},
               {"XDG_BIN_HOME", "/x/bin"},
               {"XDG_RUNTIME_DIR", "/run/user/7"},
               {"TMPDIR", "/x/tmp"}});
  // 2 still lies below HOME because its variable is relative. 17 and 20 have no variable of their
  // own here and move along with XDG_DATA_HOME.
  const std::map<int, std::string> set = {
      {2, h + "/.cache"},
      {3, "/x/config"},
      {4, "/x/data"},
      {13, "/x/config/com.ostrelapp.client"},
      {17, "/x/data/com.ostrelapp.client/logs"},
      {19, "/x/bin"},
      {20, "/x/data/fonts"},
      {22, "/run/user/7"},
      {12, "/x/tmp"},
  };
  for (const auto& [number, want] : set) EXPECT_EQ(dir(number).value_or("<fail>"), want) << number;
}

TEST_F(BaseDirectories, HomeFromPasswordEntryWhenHomeIsEmpty) {
  // An empty HOME counts as unset, so the password entry supplies the home directory.
  vars = {{"HOME", ""}};
  password_home = "/home/entry";
  EXPECT_EQ(dir(21).value_or("<fail>"), "/home/entry");
  EXPECT_EQ(dir(2).value_or("<fail>"), "/home/entry/.cache");

  password_home.reset();
  // With neither source of a home directory and no XDG variables, everything built on home fails
  // instead of giving a path relative to nothing.
  for (int number : {2, 3, 4, 13, 19, 21}) EXPECT_EQ(dir(number).error().message, "unknown path") << number;
  // Without a runtime directory there is no fallback.
  EXPECT_EQ(dir(22).error().message, "unknown path");
}

TEST_F(BaseDirectories, UserDirectoriesFromUserDirsFile) {
  // The file is looked up in XDG_CONFIG_HOME, so it is written under `cfg` and not below home.
  vars = {{"HOME", home()}, {"XDG_CONFIG_HOME", (tmp.path() / "cfg").string()}};
  // No file: no user directory.
  EXPECT_EQ(dir(1).error().message, "unknown path");
  // The entries cover what the reader accepts: leading blanks, blanks around `=`, `$HOME` at the
  // start and an absolute path. In the file the desktop entry holds a backslash before its inner
  // quote, which is read as a plain quote.
  write_file(tmp.path() / "cfg/user-dirs.dirs",
             "# This file is written by xdg-user-dirs-update\n"
             "XDG_MUSIC_DIR=\"$HOME/Music\"\n"
             "  XDG_DOCUMENTS_DIR = \"/data/My Documents\"\n"
             "#XDG_DOWNLOAD_DIR=\"$HOME/Commented\"\n"
             "XDG_PICTURES_DIR=\"$HOME/Old\"\n"
             "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
             "XDG_PUBLICSHARE_DIR=\"$HOME/\"\n"
             "XDG_VIDEOS_DIR=$HOME/Unquoted\n"
             "XDG_DESKTOP_DIR=\"$HOME/Desk\\\"top\"\n"
             "XDG_TEMPLATES_DIR=\"relative/Templates\"\n");
  const std::string h = home();
  EXPECT_EQ(dir(1).value_or("<fail>"), h + "/Music");
  EXPECT_EQ(dir(6).value_or("<fail>"), "/data/My Documents");
  EXPECT_EQ(dir(8).value_or("<fail>"), h + "/Pictures");  // the later entry wins
  EXPECT_EQ(dir(18).value_or("<fail>"), h + "/Desk\"top");
  // A path is appended to a user directory in the same way as to the other bases.
  EXPECT_EQ(dir(1, "a/b").value_or("<fail>"), h + "/Music/a/b");
  // Commented, disabled ("$HOME/"), unquoted and relative entries name nothing.
  for (int number : {7, 9, 10, 23}) EXPECT_EQ(dir(number).error().message, "unknown path") << number;
}

TEST_F(BaseDirectories, PathJoinedBelowTheBase) {
  vars = {{"HOME", home()}, {"XDG_CONFIG_HOME", "/x/config"}};
  exe_dir = tmp.path() / "bin";
  EXPECT_EQ(dir(13, "a/b").value_or("<fail>"), "/x/config/com.ostrelapp.client/a/b");
  EXPECT_EQ(dir(13, "/etc/hosts").value_or("<fail>"), "/etc/hosts");  // an absolute path replaces the base
  // Ordinary bases are joined without being normalised, so `..` stays in the result.
  EXPECT_EQ(dir(3, "../up").value_or("<fail>"), "/x/config/../up");
  // Below the resource base, `..` becomes `_up_` and a leading `/` becomes `_root_`, so unlike the
  // others an absolute path does not replace the base. The `.` in "/etc/./hosts" is dropped.
  EXPECT_EQ(dir(11, "../x").value_or("<fail>"), "/usr/lib/Ostrel/_up_/x");
  EXPECT_EQ(dir(11, "/etc/./hosts").value_or("<fail>"), "/usr/lib/Ostrel/_root_/etc/hosts");
}

TEST_F(BaseDirectories, ResourceDirectoryOrder) {
  const fs::path root = tmp.path();
  // A build tree: "target" above the program's directory and CMake's cache
  // beside the program.
  for (const char* sub : {"target/debug", "target/x86_64/debug"}) {
    // The second directory puts "target" two levels up, so a check of the direct parent alone
    // would not be enough.
    exe_dir = root / sub;
    fs::create_directories(exe_dir);
    // Run before the marker is written, to show that "target" by itself does not make a build
    // tree.
    EXPECT_EQ(dir(11).value_or("<fail>"), "/usr/lib/Ostrel") << sub << " without the marker";
    write_file(exe_dir / "CMakeCache.txt", "");
    EXPECT_EQ(dir(11).value_or("<fail>"), exe_dir.string()) << sub;
  }
  // The marker alone, without "target" above, is no build tree.
  exe_dir = root / "build/dev";
  write_file(exe_dir / "CMakeCache.txt", "");
  EXPECT_EQ(dir(11).value_or("<fail>"), "/usr/lib/Ostrel");

  // An installed layout: ../lib/Ostrel next to bin, in canonical form.
  exe_dir = root / "usr/bin";
  fs::create_directories(root / "usr/lib/Ostrel");
  fs::create_directories(exe_dir);
  // The base is bin/../lib/Ostrel, but the result must come without the `..`, hence the comparison
  // with the plain path.
  EXPECT_EQ(dir(11).value_or("<fail>"), (root / "usr/lib/Ostrel").string());

  // Otherwise APPDIR, otherwise the system directory.
  exe_dir = root / "elsewhere";
  appdir = "/tmp/.mount_Ostrel";
  EXPECT_EQ(dir(11).value_or("<fail>"), "/tmp/.mount_Ostrel/usr/lib/Ostrel");
  appdir.reset();
  // The last fallback is returned without the test creating it, so it need not exist.
  EXPECT_EQ(dir(11).value_or("<fail>"), "/usr/lib/Ostrel");
}

TEST(BaseDirectoryNumber, OneToTwentyThree) {
  const std::string expected =
      "expected one of: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, "
      "19, 20, 21, 22, 23";
  // Each number must map to the enumerator with the same value, so reordering the enumeration
  // would break callers that send numbers.
  for (int number = 1; number <= 23; ++number)
    EXPECT_EQ(static_cast<int>(base_directory_from_json(number).value()), number);
  EXPECT_EQ(base_directory_from_json(21).value(), BaseDirectory::Home);
  EXPECT_EQ(base_directory_from_json(11).value(), BaseDirectory::Resource);
  // 0 and 24 are the neighbours of the valid range 1 to 23.
  for (int number : {0, 24, -1})
    EXPECT_EQ(base_directory_from_json(number).error().message,
              "invalid value: " + std::to_string(number) + ", " + expected);
  // Only whole numbers are accepted: the text "3" is not converted and 3.5 is not cut down to 3.
  EXPECT_FALSE(base_directory_from_json("3").has_value());
  EXPECT_FALSE(base_directory_from_json(3.5).has_value());
}

}  // namespace
}  // namespace ostrel::commands::path
