// Hostile releases through the whole chain the start-up task runs: Check,
// Download with verification, Install into a sandboxed AppImage. Nothing
// unverified is written, and the install path always holds a whole program.
// Also bodies cut off mid-way, of the manifest and of the artifact, and a
// verified release meeting a full disk or a read-only directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>

#include "core/base64.hpp"
#include "release_fixture.hpp"
#include "support/install_mounts.hpp"
#include "support/install_support.hpp"
#include "update/download.hpp"
#include "update/install.hpp"
#include "update/updater.hpp"

namespace {

using namespace ostrel;
using namespace ostrel::update;
namespace fs = std::filesystem;
namespace support = ostrel::update::testing;
using nlohmann::json;
using support::TarEntry;
using test::Route;
using Kind = TarEntry::Kind;

enum class Stage { NoUpdate, Check, Download, Install, Installed };

struct Outcome {
  Stage stage;
  std::optional<UpdateError> error;
};

// How a body that the server cuts off half-way was framed, and what that
// makes of it for the manifest and for the artifact.
struct Cut {
  const char* what;
  std::string content_length;
  bool chunked;
  Failure manifest_failure;
  Failure artifact_failure;
};
const std::vector<Cut> k_cuts{
    {"announced length", "auto", false, Failure::Transport, Failure::Transport},
    {"chunked", "omit", true, Failure::Transport, Failure::Transport},
    // Unframed, the close is the end of the body: half a manifest is not
    // JSON, half an artifact does not verify.
    {"ended by closing", "omit", false, Failure::BadManifest, Failure::Signature},
};

Route cut_route(const Cut& cut, Route route, std::size_t body_size) {
  route.content_length = cut.content_length;
  route.chunked = cut.chunked;
  route.close_after = body_size / 2;
  return route;
}

struct Release {
  std::string endpoint;  // the manifest's URL
  std::string manifest_path;
  json manifest;
};

class HostileRelease : public test::ReleaseSuite {
 protected:
  void SetUp() override {
    ReleaseSuite::SetUp();
    if (HasFatalFailure()) return;
    const auto base = root() / ("chain" + std::to_string(++s_count));
    app = base / "app";
    tmp = base / "tmp";
    outside = base / "outside";
    for (const auto& dir : {app, tmp, outside}) fs::create_directories(dir);
    sandbox = base;
    install_path = app / "Ostrel.AppImage";
    support::write_file(install_path, previous, 0755);
    support::write_file(outside / "secret", support::bytes_of("not for the archive"), 0600);
  }

  // Serves `bytes` as the artifact of release `version`, signed with the
  // suite's key unless `signature` is given, behind a manifest.
  Release publish(const std::string& name, const support::Bytes& bytes, const std::string& version = "1.28.0",
                  Route route = {}, std::optional<std::string> signature = {}) {
    const auto file = root() / ("artifact-" + name);
    support::write_file(file, bytes, 0644);
    route.body_file = file;
    https().route("/rel/" + name, route);
    const json manifest{
        {"version", version},
        {"platforms",
         {{"linux-x86_64-appimage",
           {{"url", https().url("/rel/" + name)}, {"signature", signature ? *signature : key().sign(file)}}}}}};
    const std::string path = "/rel/" + name + ".json";
    https().route(path, json_route(manifest));
    return {https().url(path), path, manifest};
  }

  // One run of the start-up task against `endpoints`.
  Outcome update_once(const std::vector<std::string>& endpoints) {
    auto updater = Updater::obtain(
        settings_for(endpoints),
        UpdaterContext{*SemVer::parse("1.27.1"), BundleType::AppImage, install_path.string(), install_path});
    if (!updater) return {Stage::Check, updater.error()};
    auto record = updater->check();
    if (!record) return {Stage::Check, record.error()};
    if (!*record) return {Stage::NoUpdate, {}};
    auto bytes = download(**record, nullptr, nullptr);
    if (!bytes) return {Stage::Download, bytes.error()};
    auto installed =
        install(**record, *bytes, BundleType::AppImage, support::environment_of({{"TMPDIR", tmp.string()}}));
    if (!installed) return {Stage::Install, installed.error()};
    return {Stage::Installed, {}};
  }
  Outcome update_once(const Release& release) { return update_once(std::vector{release.endpoint}); }

  [[nodiscard]] ino_t inode() const {
    struct stat info {};
    return ::lstat(install_path.c_str(), &info) == 0 ? info.st_ino : 0;
  }

  // The previous program, byte for byte, in the same file, and nothing else
  // anywhere in the sandbox.
  void expect_untouched(ino_t before) {
    EXPECT_EQ(support::read_file(install_path), previous);
    EXPECT_EQ(support::mode_of(install_path), S_IFREG | 0755);
    EXPECT_EQ(inode(), before);
    EXPECT_EQ(support::tree_of(sandbox), sandbox_tree);
  }

  void remember_sandbox() { sandbox_tree = support::tree_of(sandbox); }

  fs::path sandbox, app, tmp, outside, install_path;
  std::set<std::string> sandbox_tree;
  const support::Bytes previous = support::bytes_of(
      "\x7f"
      "ELF previous program");
  static inline int s_count = 0;
};

TEST_F(HostileRelease, AHostileArchiveInstallsOnlyItsFirstRegularAppImage) {
  const auto secret = (outside / "secret").string();
  const std::vector<TarEntry> entries{
      {"README", Kind::File, "readme"},
      {"sub", Kind::Directory, ""},
      {"link.AppImage", Kind::Symlink, secret},
      {"hard.AppImage", Kind::Hardlink, "README"},
      {"outside.AppImage", Kind::Hardlink, secret},
      {"../../outside/first.AppImage", Kind::File, "first regular", 0750},
      {(outside / "second.AppImage").string(), Kind::File, "second regular", 0755},
      {"sub/third.AppImage", Kind::File, "third regular", 0755},
  };
  remember_sandbox();
  const auto outcome = update_once(publish("hostile.tar.gz", support::make_tar_gz(entries)));
  ASSERT_EQ(outcome.stage, Stage::Installed) << outcome.error->message;
  EXPECT_EQ(support::read_file(install_path), support::bytes_of("first regular"));
  EXPECT_EQ(support::mode_of(install_path), S_IFREG | 0750);
  // The same names as before: nothing written beside the install path, the
  // backup directory gone, the file outside untouched.
  EXPECT_EQ(support::tree_of(sandbox), sandbox_tree);
  EXPECT_EQ(support::read_file(outside / "secret"), support::bytes_of("not for the archive"));
}

TEST_F(HostileRelease, AnArchiveOfLinksOnlyLeavesThePreviousProgram) {
  const std::vector<TarEntry> entries{
      {"README", Kind::File, "readme"},
      {"a.AppImage", Kind::Symlink, "/etc/passwd"},
      {"b.AppImage", Kind::Hardlink, "README"},
      {"dir.AppImage", Kind::Directory, ""},
      {"Ostrel.appimage", Kind::File, "wrong case"},
  };
  const auto before = inode();
  remember_sandbox();
  const auto outcome = update_once(publish("links.tar.gz", support::make_tar_gz(entries)));
  ASSERT_EQ(outcome.stage, Stage::Install);
  EXPECT_EQ(outcome.error->kind, Failure::ArchiveWithoutBinary);
  // Moved away and back: the same file.
  expect_untouched(before);
}

TEST_F(HostileRelease, AnythingThatDoesNotVerifyIsNeverWritten) {
  const auto program = support::bytes_of(
      "\x7f"
      "ELF the new program");
  const auto signed_file = root() / "signed-program";
  support::write_file(signed_file, program, 0644);
  test::MinisignKey other(root() / ("other-key" + std::to_string(s_count)));

  auto tampered_comment = [&] {
    auto text = base64::decode(key().sign(signed_file));
    std::string sig(text->begin(), text->end());
    sig.insert(sig.find("\ntrusted comment: ") + 18, "x");
    return base64::encode(sig);
  };
  auto altered = program;
  altered.back() ^= 1;
  const auto decoy = root() / "decoy-program";
  support::write_file(decoy, support::bytes_of("an older program"), 0644);

  struct Case {
    const char* what;
    support::Bytes served;
    std::string signature;
  };
  const std::vector<Case> cases{
      {"signed by another key", program, other.sign(signed_file)},
      {"tampered trusted comment", program, tampered_comment()},
      {"one byte altered", altered, key().sign(signed_file)},
      {"the signature of another artifact", program, key().sign(decoy)},
      {"signed archive of another key", support::make_tar_gz({{"Ostrel.AppImage", Kind::File, "from the other key"}}),
       ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    std::optional<std::string> signature = c.signature;
    if (c.signature.empty()) {
      const auto file = root() / "other-archive";
      support::write_file(file, c.served, 0644);
      signature = other.sign(file);
    }
    const auto before = inode();
    remember_sandbox();
    const auto outcome = update_once(publish("unverified" + std::to_string(i), c.served, "1.28.0", {}, signature));
    ASSERT_EQ(outcome.stage, Stage::Download);
    EXPECT_EQ(outcome.error->kind, Failure::Signature) << outcome.error->message;
    expect_untouched(before);
  }

  // The same chain with the right signature does install.
  ASSERT_EQ(update_once(publish("verified", program)).stage, Stage::Installed);
  EXPECT_EQ(support::read_file(install_path), program);
}

TEST_F(HostileRelease, AnArtifactCutOffMidBodyWritesNothing) {
  // Big enough that the cut leaves a partial body behind in the buffer.
  const support::Bytes program(3 << 20, 0x5a);
  for (std::size_t i = 0; i < k_cuts.size(); ++i) {
    const auto& cut = k_cuts[i];
    SCOPED_TRACE(cut.what);
    const auto before = inode();
    remember_sandbox();
    const auto outcome =
        update_once(publish("cut" + std::to_string(i), program, "1.28.0", cut_route(cut, {}, program.size())));
    ASSERT_EQ(outcome.stage, Stage::Download);
    EXPECT_EQ(outcome.error->kind, cut.artifact_failure) << outcome.error->message;
    expect_untouched(before);
  }
}

// Reading the body failed, so Check fails at once: the later endpoint, which
// would offer a good release, is not asked.
TEST_F(HostileRelease, AManifestCutOffMidBodyFailsCheckAtOnce) {
  const auto good = publish("after-cut", support::bytes_of("program"));
  for (std::size_t i = 0; i < k_cuts.size(); ++i) {
    const auto& cut = k_cuts[i];
    SCOPED_TRACE(cut.what);
    const auto release = publish("cut-manifest" + std::to_string(i), support::bytes_of("program"));
    const auto body = release.manifest.dump();
    https().route(release.manifest_path, cut_route(cut, json_route(release.manifest), body.size()));
    const auto good_asked = requests_for(https(), good.manifest_path).size();
    const auto before = inode();
    remember_sandbox();
    const auto outcome = update_once(std::vector{release.endpoint, good.endpoint});
    ASSERT_EQ(outcome.stage, Stage::Check);
    EXPECT_EQ(outcome.error->kind, cut.manifest_failure) << outcome.error->message;
    EXPECT_EQ(requests_for(https(), good.manifest_path).size(), good_asked);
    expect_untouched(before);
  }
}

TEST_F(HostileRelease, AnOlderSignedReleaseIsNoUpdate) {
  const auto before = inode();
  remember_sandbox();
  for (const char* version : {"1.27.1", "1.27.0", "1.27.1-rc.9", "0.1.0"}) {
    SCOPED_TRACE(version);
    const auto outcome =
        update_once(publish(std::string("old-") + version, support::bytes_of("an old program"), version));
    EXPECT_EQ(outcome.stage, Stage::NoUpdate);
    EXPECT_TRUE(requests_for(https(), std::string("/rel/old-") + version).empty());
  }
  expect_untouched(before);
}

// A verified release that cannot be written fails Install with the system's
// text and leaves the previous program where it was. The AppImage lies on a
// small tmpfs of its own, in a private mount namespace (needs root).
TEST_F(HostileRelease, AFullDiskOrAReadOnlyDirectoryKeepsThePreviousProgram) {
  if (const auto& problem = support::private_mount_namespace(); !problem.empty())
    GTEST_SKIP() << "needs root and a private mount namespace: " << problem;
  const auto release = publish("too-big", support::Bytes(1 << 20, 'n'));
  struct Row {
    const char* what;
    const char* size;
    bool read_only;
    const char* message;
  };
  const auto cases = std::to_array<Row>({
      {"full disk", "256k", false, "No space left on device"},
      // TMPDIR is on another file system, so the backup directory would be
      // made beside the AppImage.
      {"read-only directory", "8m", true, "Read-only file system"},
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    support::Mounts mounts;
    ASSERT_TRUE(mounts.tmpfs(app, c.size));
    support::write_file(install_path, previous, 0755);
    if (c.read_only) {
      ASSERT_TRUE(mounts.bind(app, app, /*read_only=*/true));
    }
    const auto before = inode();
    remember_sandbox();
    const auto outcome = update_once(release);
    ASSERT_EQ(outcome.stage, Stage::Install);
    EXPECT_EQ(outcome.error->kind, Failure::FileSystem);
    EXPECT_EQ(outcome.error->message, c.message);
    expect_untouched(before);
  }
}

}  // namespace
