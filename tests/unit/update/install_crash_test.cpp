// A process killed with SIGKILL at any moment of an AppImage install leaves
// the install path holding the complete previous program or the complete
// new one, executable either way. The helper process runs Install on a
// 64 MiB artifact; it is killed before each of its steps in turn, then after
// a range of delays that spread over the whole install.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <array>
#include <csignal>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <utility>

#include "support/install_support.hpp"

extern char** environ;

namespace ostrel::update {
namespace {

using namespace testing;

constexpr std::size_t k_size = std::size_t{64} * 1024 * 1024;

Bytes random_bytes(std::size_t size, unsigned seed) {
  Bytes data(size);
  std::mt19937_64 random(seed);
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const auto value = random();
    std::memcpy(data.data() + i, &value, 8);
  }
  return data;
}

class CrashedInstall : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    previous = new Bytes(random_bytes(k_size, 1));
    next = new Bytes(random_bytes(k_size, 2));
  }
  static void TearDownTestSuite() {
    delete previous;
    delete next;
  }

  void SetUp() override {
    app = sandbox.dir("app");
    tmp = sandbox.dir("tmp");
    install_path = app / "Ostrel.AppImage";
    artifact_path = sandbox.root() / "artifact";
  }

  void prepare(const Bytes& artifact) { write_file(artifact_path, artifact, 0644); }

  void reset_install_path() {
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    write_file(install_path, *previous, 0755);
  }

  // Starts the helper, waits for it to begin Install, sleeps `delay`, then
  // kills it (a zero delay with a step kills nothing from here).
  int run_helper(std::optional<int> step, std::optional<std::chrono::microseconds> delay) {
    std::array<int, 2> ready{};
    if (::pipe(ready.data()) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    std::vector<std::string> args{OSTREL_INSTALL_CRASH_HELPER, install_path, artifact_path, tmp};
    if (step) args.push_back(std::to_string(*step));
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    if (spawned != 0) {
      ::close(ready[0]);
      return -1;
    }
    char byte = 0;
    while (::read(ready[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    if (delay) {
      std::this_thread::sleep_for(*delay);
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }

  // A helper stopped inside Install, just before its step `step`, until
  // resumed: a live Install in another process.
  struct Paused {
    pid_t pid = -1;
    int resume_fd = -1;
    // Lets it go on and returns its wait status.
    int finish() {
      ::close(std::exchange(resume_fd, -1));
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return status;
    }
  };
  std::optional<Paused> start_paused(int step) {
    std::array<int, 2> out{};
    std::array<int, 2> in{};
    if (::pipe(out.data()) != 0 || ::pipe(in.data()) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    std::vector<std::string> args{OSTREL_INSTALL_CRASH_HELPER, install_path, artifact_path, tmp,
                                  "pause:" + std::to_string(step)};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    Paused paused;
    const int spawned = posix_spawn(&paused.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    paused.resume_fd = in[1];
    // 'R' when Install starts, 'P' when it has stopped at the step.
    std::string seen;
    char byte = 0;
    while (spawned == 0 && seen.size() < 2) {
      const auto got = ::read(out[0], &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      seen += byte;
    }
    ::close(out[0]);
    if (seen != "RP") {
      if (spawned == 0) paused.finish();
      return std::nullopt;
    }
    return paused;
  }

  // A helper that ended by itself after installing: the new program in
  // place and no backup directory left.
  void expect_installed(int status) {
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(installed_program(), "new");
    EXPECT_TRUE(entries_with_prefix(tmp, "shell_current_app").empty());
  }

  // "previous" or "new"; fails the test when the file is anything else.
  std::string installed_program() {
    const auto mode = mode_of(install_path);
    EXPECT_TRUE(S_ISREG(mode));
    EXPECT_EQ(mode & 0777, 0755u);
    const auto content = read_file(install_path);
    if (content == *previous) return "previous";
    if (content == expected_new) return "new";
    ADD_FAILURE() << "install path holds " << content.size() << " bytes of neither program";
    return "broken";
  }

  Sandbox sandbox;
  fs::path app, tmp, install_path, artifact_path;
  Bytes expected_new;
  static inline Bytes* previous = nullptr;
  static inline Bytes* next = nullptr;
};

TEST_F(CrashedInstall, KilledBeforeEachStep) {
  struct Artifact {
    const char* what;
    Bytes bytes;
  };
  std::vector<Artifact> artifacts;
  artifacts.push_back({"raw", *next});
  artifacts.push_back({"tar.gz", make_tar_gz({{"Ostrel.AppImage", TarEntry::Kind::File,
                                               std::string(next->begin(), next->end()), 0755}})});
  expected_new = *next;
  for (const auto& artifact : artifacts) {
    prepare(artifact.bytes);
    // Steps: make the backup directory, keep the previous file, write the
    // new one, finish it, rename it into place, remove the backup.
    const std::vector<std::string> expected{"previous", "previous", "previous", "previous", "previous", "new"};
    for (int step = 0; step < static_cast<int>(expected.size()); ++step) {
      SCOPED_TRACE(::testing::Message() << artifact.what << ", killed before step " << step);
      reset_install_path();
      int status = run_helper(step, std::nullopt);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
      EXPECT_EQ(installed_program(), expected[static_cast<std::size_t>(step)]);
    }
    SCOPED_TRACE(artifact.what);
    reset_install_path();
    expect_installed(run_helper(static_cast<int>(expected.size()), std::nullopt));
  }
}

// A kill between making the backup directory and removing it leaves the
// directory behind, holding a link to the previous program and perhaps the
// new one; the next Install of the same user removes every such directory.
TEST_F(CrashedInstall, TheNextInstallRemovesWhatKilledOnesLeft) {
  expected_new = *next;
  prepare(*next);
  reset_install_path();
  // Killed before keeping the previous file, writing, finishing and renaming
  // the new one: each run removes what the one before it left, and leaves
  // its own directory.
  for (int step = 1; step <= 4; ++step) {
    SCOPED_TRACE(::testing::Message() << "killed before step " << step);
    int status = run_helper(step, std::nullopt);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    EXPECT_EQ(entries_with_prefix(tmp, "shell_current_app").size(), 1u);
    EXPECT_EQ(installed_program(), "previous");
  }

  expect_installed(run_helper(std::nullopt, std::nullopt));
}

// While one process is inside Install, a second Install of the same file
// leaves it alone, and an Install of another file (whose clean-up looks at
// the same places) removes debris but not the live Install's directory.
TEST_F(CrashedInstall, ALiveInstallKeepsItsDirectoryAndItsInstallPath) {
  expected_new = *next;
  prepare(*next);
  reset_install_path();
  const auto stale = tmp / "shell_current_appSTALE1";
  fs::create_directory(stale);
  write_file(stale / "current_app.AppImage", bytes_of("left by a crash"), 0755);

  auto live = start_paused(4);  // its new program written, about to rename it
  ASSERT_TRUE(live) << "the helper did not stop inside Install";
  auto backups = entries_with_prefix(tmp, "shell_current_app");
  std::erase(backups, stale.filename().string());
  ASSERT_EQ(backups.size(), 1u);
  const auto live_dir = tmp / backups.front();

  const auto env = environment_of({{"TMPDIR", tmp.string()}});
  UpdateRecord same_file;
  same_file.install_path = install_path;
  auto second = install(same_file, bytes_of("a third program"), std::nullopt, env);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().kind, Failure::InstallInProgress);
  EXPECT_EQ(second.error().message, "another instance is installing an update over the same file");
  EXPECT_EQ(read_file(install_path), *previous);

  UpdateRecord other_file;
  other_file.install_path = app / "Other.AppImage";
  write_file(other_file.install_path, bytes_of("other previous"), 0755);
  auto other = install(other_file, bytes_of("other new"), std::nullopt, env);
  ASSERT_TRUE(other.has_value()) << other.error().message;
  EXPECT_EQ(read_file(other_file.install_path), bytes_of("other new"));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(read_file(live_dir / "next_app.AppImage"), *next);

  expect_installed(live->finish());
}

TEST_F(CrashedInstall, KilledAfterIncreasingDelays) {
  expected_new = *next;
  prepare(*next);
  reset_install_path();
  const auto start = std::chrono::steady_clock::now();
  int status = run_helper(std::nullopt, std::nullopt);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Delays from zero to past the uninterrupted run's length; which program
  // survives depends on timing, that one of the two survives whole does not.
  std::map<std::string, int> seen;
  constexpr int k_kills = 24;
  for (int i = 0; i <= k_kills; ++i) {
    const auto delay = whole * i / (k_kills - 4);
    SCOPED_TRACE(::testing::Message() << "killed after " << delay.count() << " us");
    reset_install_path();
    run_helper(std::nullopt, delay);
    ++seen[installed_program()];
  }
  EXPECT_EQ(seen.count("broken"), 0u);
  std::printf("after %d kills: previous program %d times, new program %d times\n", k_kills + 1, seen["previous"],
              seen["new"]);
}

}  // namespace
}  // namespace ostrel::update
