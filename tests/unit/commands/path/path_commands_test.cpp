// The path group as the page calls it: argument names, the wrapping of
// argument failures, and the directories under this test's own HOME/XDG_*.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdlib>

#include <filesystem>

#include "commands/path/group.hpp"
#include "group_fixture.hpp"
#include "js/bridge_scripts.hpp"

namespace ostrel::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::call;

// Every test gets a new fixture with its own app handle, plugin and temporary root. The app and
// plugin are built before SetUp changes the environment, so the tests rely on the commands reading
// HOME, XDG_* and TMPDIR when called, not when the plugin is made.
struct PathGroup : ::testing::Test {
  fs::path root;
  // The lambda runs at once to fill the context before the app is made from it. The identifier
  // becomes the last part of the per-application directories expected below.
  app::AppHandle app = testing::make_app([] {
    auto context = std::make_shared<config::ShellContext>();
    context->config.identifier = "com.example.test";
    context->package_info.name = "Ostrel";
    return context;
  }());
  std::shared_ptr<app::Plugin> plugin = make_path_plugin();

  // Empty when TMPDIR was not set, which tells TearDown to unset it again instead of restoring a
  // value.
  std::optional<std::string> saved_tmpdir;

  void SetUp() override {
    // Copied into a string before setenv runs, since the pointer from getenv may not survive that
    // change.
    if (const char* tmp = getenv("TMPDIR")) saved_tmpdir = tmp;
    // mkdtemp replaces the XXXXXX in place, so it needs a writable string, which then holds the
    // real directory name.
    std::string pattern = (fs::path(::testing::TempDir()) / "path-group-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Resolving links here lets the tests compare whole path strings, even when the temporary
    // directory is reached through a link.
    root = fs::canonical(pattern);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    // A relative value must be ignored, so data directories are expected under HOME/.local/share
    // instead.
    setenv("XDG_DATA_HOME", "not/absolute", 1);
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
  }
  void TearDown() override {
    if (saved_tmpdir) setenv("TMPDIR", saved_tmpdir->c_str(), 1);
    else unsetenv("TMPDIR");
    // With an error code, remove_all reports a failure without throwing, so leftover files do not
    // fail the test.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

TEST_F(PathGroup, PublishesTheSeparatorScript) {
  const auto scripts = plugin->page_scripts();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].source, js::path_group_script().source);
  EXPECT_EQ(plugin->name(), "path");
}

TEST_F(PathGroup, ResolveDirectoryUnderTheTestsEnvironment) {
  const std::string r = root.string();
  // 13 is the per-application config directory: XDG_CONFIG_HOME, then the identifier, then the
  // given path.
  EXPECT_EQ(call(*plugin, app, "resolve_directory", json{{"directory", 13}, {"path", "a/b"}}).ok(),
            r + "/config/com.example.test/a/b");
  // A null path counts as no path, the same as leaving the key out in the next call.
  EXPECT_EQ(call(*plugin, app, "resolve_directory", json{{"directory", 14}, {"path", nullptr}}).ok(),
            r + "/home/.local/share/com.example.test");
  EXPECT_EQ(call(*plugin, app, "resolve_directory", json{{"directory", 12}}).ok(), r + "/tmp");
  // 22 needs XDG_RUNTIME_DIR, which SetUp has unset, and it has no fallback.
  EXPECT_EQ(call(*plugin, app, "resolve_directory", json{{"directory", 22}}).error(), "unknown path");
  // Only the end is compared, because the resource base depends on where the test program lies. A
  // leading `..` is turned into `_up_`.
  const auto resource = call(*plugin, app, "resolve_directory", json{{"directory", 11}, {"path", "../x"}}).ok();
  EXPECT_TRUE(resource.get<std::string>().ends_with("/_up_/x")) << resource;

  EXPECT_EQ(call(*plugin, app, "resolve_directory", json{{"directory", 24}}).error(),
            "invalid args `directory` for command `resolve_directory`: invalid value: 24, expected one of: 1, 2, 3, "
            "4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23");
  // rfind with position 0 can only match at the start, so a result of 0 means the message has this
  // prefix.
  EXPECT_EQ(call(*plugin, app, "resolve_directory", json{{"directory", 3}, {"path", 5}})
                .error()
                .rfind("invalid args `path` for command `resolve_directory`: ", 0),
            0u);
}

TEST_F(PathGroup, TextCommands) {
  struct Case {
    const char* command;
    json body;
    json want;  // a string answer, or {"error": message}
  };
  // join drops a trailing slash while normalize keeps it: "a", "../b", "c/" gives "b/c", but
  // "a/./b/../c/" gives "a/c/". The same rule turns "/" into "//". extname takes only the part
  // after the last dot.
  const std::vector<Case> cases = {
      {"join", {{"paths", {"a", "../b", "c/"}}}, "b/c"},
      {"join", {{"paths", json::array()}}, "."},
      {"normalize", {{"path", "a/./b/../c/"}}, "a/c/"},
      {"normalize", {{"path", "/"}}, "//"},
      {"basename", {{"path", "/x/file.txt"}, {"ext", ".txt"}}, "file"},
      {"basename", {{"path", "/x/file.txt"}, {"ext", nullptr}}, "file.txt"},
      {"basename", {{"path", "/"}}, {{"error", "path does not have a basename"}}},
      {"extname", {{"path", "/x/file"}}, {{"error", "path does not have an extension"}}},
      {"extname", {{"path", "/x/file.tar.gz"}}, "gz"},
      {"dirname", {{"path", "/x/file"}}, "/x"},
      {"dirname", {{"path", "/"}}, {{"error", "path does not have a parent"}}},
      {"is_absolute", {{"path", "/a"}}, true},
      {"is_absolute", {{"path", "a"}}, false},
      {"normalize",
       json::object(),
       {{"error",
         "invalid args `path` for command `normalize`: command normalize missing "
         "required key path"}}},
      {"join",
       {{"paths", "a"}},
       {{"error",
         "invalid args `paths` for command `join`: "
         "invalid type: string, expected an array of strings"}}},
  };
  for (const auto& c : cases) {
    const auto answer = call(*plugin, app, c.command, c.body);
    ASSERT_TRUE(answer.handled) << c.command;
    // An object in `want` marks an expected error, which works because the successful answers here
    // are strings or booleans.
    if (c.want.is_object())
      EXPECT_EQ(answer.error(), c.want["error"].get<std::string>()) << c.command << " " << c.body.dump();
    else EXPECT_EQ(answer.ok(), c.want) << c.command << " " << c.body.dump();
  }
  // A name outside the group is left unhandled, which is distinct from a command that ran and
  // failed.
  EXPECT_FALSE(call(*plugin, app, "relative").handled);
}

TEST_F(PathGroup, ResolveStartsAtTheCurrentDirectory) {
  // The current directory belongs to the whole process, so it is saved and put back for the tests
  // that follow.
  const fs::path before = fs::current_path();
  const fs::path work = root / "work";
  fs::create_directories(work);
  ASSERT_EQ(chdir(work.c_str()), 0);
  EXPECT_EQ(call(*plugin, app, "resolve", json{{"paths", {"a", "../b", "./c"}}}).ok(), (work / "b/c").string());
  // An absolute part discards all before it: "/abs" followed by ".." leaves "/".
  EXPECT_EQ(call(*plugin, app, "resolve", json{{"paths", {"a", "/abs", ".."}}}).ok(), "/");
  // A current directory that no longer exists cannot be read.
  fs::remove(work);
  // Even an empty list needs the current directory, so the failure shows without any path given.
  const auto gone = call(*plugin, app, "resolve", json{{"paths", json::array()}}).error();
  EXPECT_TRUE(gone.starts_with("failed to read current dir: ")) << gone;
  // Some reason must follow the prefix; its wording comes from the system and is not pinned.
  EXPECT_GT(gone.size(), std::string("failed to read current dir: ").size());
  ASSERT_EQ(chdir(before.c_str()), 0);
}

}  // namespace
}  // namespace ostrel::commands
