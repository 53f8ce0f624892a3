// tools/release/make-release: the manifest it writes is one that Check
// accepts, and its signatures verify with minisign -V and with the updater's
// own verifier. Runs the real minisign on small files.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/base64.hpp"
#include "support/install_support.hpp"
#include "tool_needed.hpp"
#include "update/minisign.hpp"

// Runs the release script as a child process on a generated artifact and checks the resulting
// latest.json and .sig file from the outside. SetUp writes the artifact, make_keys() creates a key
// pair under a name, and make_release() signs with the key of that name, so the keys have to exist
// first. Both helpers go through run(), which gives the child a fixed environment and a prepared
// standard input. The tests then read the output files back and pass them to minisign and to the
// updater's functions.
extern char** environ;

namespace ostrel::update {
namespace {

using namespace testing;

// The build has to define OSTREL_SOURCE_DIR as a string; the script is run straight from the
// source tree.
const std::string k_script = std::string(OSTREL_SOURCE_DIR) + "/tools/release/make-release";
const std::string k_base_url = "https://releases.example.com/releases/1.28.0";

class ReleaseTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // Looks at the same fixed path that make_keys() executes, not at PATH.
    if (::access("/usr/bin/minisign", X_OK) != 0) OSTREL_TOOL_MISSING("minisign is not installed");
    home = sandbox.dir("home");
    // The space in the file name is deliberate input: it has to appear as %20 in the manifest URLs
    // and unchanged in the name of the .sig file.
    artifact = sandbox.root() / "Ostrel 1.28.0.AppImage";
    Bytes content(100'000);
    // A fixed pattern that repeats after 251 bytes, so the content is the same on each run.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i % 251);
    write_file(artifact, content, 0755);
  }

  // Runs a program with HOME in the sandbox and `input` on standard input;
  // answers its exit status, or -1 when it could not run.
  int run(std::vector<std::string> args, const std::string& input = "", std::vector<std::string> extra_env = {}) {
    // The environment is built from nothing, so variables of the test process, such as a password
    // set there, do not reach the child.
    std::vector<std::string> env_text{"HOME=" + home.string(), "PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    // These arrays point into the strings of args and env_text. Neither vector may change between
    // here and the spawn.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::array<int, 2> in{};
    if (::pipe(in.data()) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    // The child must not keep the write end, or its own standard input would never reach end of
    // file.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] has to be a path to the program.
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    // The input is written in one go before the wait, which suits the short password lines used
    // here. An empty input means that the child sees end of file at once.
    if (spawned == 0 && !input.empty()) (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    if (spawned != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait, which is then repeated so that the child is still
    // collected.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that was ended by a signal has no exit status and is reported as -1, the same as one
    // that never started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Writes name.pub and name.key into the sandbox root. Without a password -W asks for an
  // unencrypted key; with one, it is sent twice, for the prompt and its confirmation. A failed
  // ASSERT leaves this helper but not the test that called it.
  void make_keys(const std::string& name, const std::optional<std::string>& password) {
    std::vector<std::string> args{"/usr/bin/minisign",
                                  "-G",
                                  "-p",
                                  (sandbox.root() / (name + ".pub")).string(),
                                  "-s",
                                  (sandbox.root() / (name + ".key")).string()};
    if (!password) args.emplace_back("-W");
    ASSERT_EQ(run(args, password ? *password + "\n" + *password + "\n" : ""), 0);
  }

  int make_release(const std::string& key, const fs::path& out, std::vector<std::string> extra_args = {},
                   std::vector<std::string> extra_env = {}) {
    std::vector<std::string> args{k_script,
                                  "--artifact",
                                  artifact.string(),
                                  "--version",
                                  "1.28.0",
                                  "--secret-key",
                                  (sandbox.root() / (key + ".key")).string(),
                                  "--base-url",
                                  k_base_url,
                                  "--output-dir",
                                  out.string()};
    // Extra arguments come after the standard ones, so a case can give an option such as --version
    // a second time with a different value.
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    // Nothing is offered on standard input, so a password has to arrive through extra_env.
    return run(args, "", std::move(extra_env));
  }

  std::string text_of(const fs::path& path) {
    auto bytes = read_file(path);
    return {bytes.begin(), bytes.end()};
  }

  Sandbox sandbox;
  fs::path home, artifact;
};

TEST_F(ReleaseTool, WritesAStaticManifestWhoseSignaturesVerify) {
  make_keys("release", std::nullopt);
  // The test does not create this directory; the script has to.
  const auto out = sandbox.root() / "dist";
  ASSERT_EQ(make_release("release", out,
                         {"--notes", "Faster start, \u00fcber alles", "--pub-date", "2026-12-20T10:00:00+01:00"}),
            0);

  const auto sig_path = out / "Ostrel 1.28.0.AppImage.sig";
  const auto manifest = nlohmann::json::parse(text_of(out / "latest.json"));
  EXPECT_EQ(manifest["version"], "1.28.0");
  EXPECT_EQ(manifest["notes"], "Faster start, \u00fcber alles");
  EXPECT_EQ(manifest["pub_date"], "2026-12-20T10:00:00+01:00");
  ASSERT_EQ(manifest["platforms"].size(), 2u);
  // The manifest carries the whole text of the .sig file in base64, comment lines included, not
  // just its signature line.
  const auto signature = base64::encode(text_of(sig_path));
  // The specific and the generic key must describe the same download.
  for (const char* key : {"linux-x86_64-appimage", "linux-x86_64"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(manifest["platforms"][key]["url"], k_base_url + "/Ostrel%201.28.0.AppImage");
    EXPECT_EQ(manifest["platforms"][key]["signature"], signature);
  }

  EXPECT_EQ(run({"/usr/bin/minisign", "-V", "-q", "-p", (sandbox.root() / "release.pub").string(), "-m",
                 artifact.string(), "-x", sig_path.string()}),
            0);
  // Prehashed by default, and accepted by the updater's verifier; one
  // altered byte is not.
  const auto sig_text = text_of(sig_path);
  // Takes the text between the first and the second newline. For "ab\ncd\nef" these are at 2 and
  // 5, which gives substr(3, 2), "cd". In a minisign file this line holds the signature, below the
  // untrusted comment.
  const auto second_line =
      sig_text.substr(sig_text.find('\n') + 1, sig_text.find('\n', sig_text.find('\n') + 1) - sig_text.find('\n') - 1);
  auto algorithm = base64::decode(second_line);
  ASSERT_TRUE(algorithm.has_value());
  // The decoded line starts with the algorithm: "ED" marks a prehashed signature, "Ed" the older
  // kind.
  EXPECT_EQ(std::string(algorithm->begin(), algorithm->begin() + 2), "ED");
  const auto pubkey = base64::encode(text_of(sandbox.root() / "release.pub"));
  auto data = read_file(artifact);
  EXPECT_TRUE(minisign::verify(data, pubkey, manifest["platforms"]["linux-x86_64"]["signature"].get<std::string>()));
  // Flips the lowest bit of one byte, 249 (500 % 251) to 248, in the copy in memory; the length
  // stays the same.
  data[500] ^= 1;
  EXPECT_FALSE(minisign::verify(data, pubkey, signature));

  // The trusted comment holds minisign's own fields and the version, so the
  // signature is of this release only.
  auto parsed = minisign::decode_signature(signature);
  ASSERT_TRUE(parsed) << parsed.error().message;
  // regex_match has to cover the whole comment, so an additional, missing or reordered field fails
  // as well.
  EXPECT_TRUE(
      std::regex_match(parsed->trusted_comment,
                       std::regex("timestamp:[0-9]+\tfile:Ostrel 1\\.28\\.0\\.AppImage\thashed\tversion:1\\.28\\.0")))
      << parsed->trusted_comment;
  EXPECT_TRUE(minisign::check_signed_version(parsed->trusted_comment, "1.28.0"));
  // The same signature must not pass for another version.
  EXPECT_FALSE(minisign::check_signed_version(parsed->trusted_comment, "1.29.0"));
}

TEST_F(ReleaseTool, EncryptedKeyTakesItsPasswordFromTheEnvironment) {
  make_keys("locked", "correct horse");
  const auto good = sandbox.root() / "good";
  ASSERT_EQ(make_release("locked", good, {}, {"OSTREL_MINISIGN_PASSWORD=correct horse"}), 0);
  const auto manifest = nlohmann::json::parse(text_of(good / "latest.json"));
  const auto pubkey = base64::encode(text_of(sandbox.root() / "locked.pub"));
  EXPECT_TRUE(minisign::verify(read_file(artifact), pubkey,
                               manifest["platforms"]["linux-x86_64-appimage"]["signature"].get<std::string>()));
  // No --pub-date was given, so the script supplies a time itself, in UTC.
  EXPECT_TRUE(manifest["pub_date"].get<std::string>().ends_with("Z"));
  // Without --notes the key is left out, not written as null or empty text.
  EXPECT_FALSE(manifest.contains("notes"));

  // A directory of its own, so that the manifest of the successful run cannot be mistaken for
  // output of this one.
  const auto bad = sandbox.root() / "bad";
  EXPECT_NE(make_release("locked", bad, {}, {"OSTREL_MINISIGN_PASSWORD=wrong"}), 0);
  EXPECT_FALSE(fs::exists(bad / "latest.json"));
}

TEST_F(ReleaseTool, RefusesBadInputsAndWritesNothing) {
  // The key is valid and needs no password, which leaves the bad option as the reason for the
  // refusal.
  make_keys("release", std::nullopt);
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases{
      {"version not semantic", {"--version", "1.28"}},
      {"plain http base URL", {"--base-url", "http://releases.example.com/r"}},
      {"date without offset", {"--pub-date", "2026-12-20T10:00:00"}},
  };
  for (const auto& [what, extra] : cases) {
    SCOPED_TRACE(what);
    // All cases share this directory. That works because none of them may leave a manifest behind.
    const auto out = sandbox.root() / "refused";
    EXPECT_NE(make_release("release", out, extra), 0);
    EXPECT_FALSE(fs::exists(out / "latest.json"));
  }
}

}  // namespace
}  // namespace ostrel::update
