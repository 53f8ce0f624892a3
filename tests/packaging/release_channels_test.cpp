// tools/release/make-release with the AppImage, the .deb and the .rpm of one
// release: each build, as the updater's own Check picks its artifact from the
// manifests, gets the artifact of its channel with a signature that verifies,
// and an AppImage build is never offered a package.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "install_support.hpp"
#include "tool_needed.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"

namespace ostrel::update {
namespace {

using testing::Bytes;
using testing::read_file;
using testing::Sandbox;
using testing::write_file;

const std::string k_script = std::string(OSTREL_SOURCE_DIR) + "/tools/release/make-release";
const std::string k_base_url = "https://releases.example.com/releases/1.28.0";

// Quotes for the shell that std::system starts. Inside single quotes nothing can be escaped, so a
// quote closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Gives each test its own sandbox with a fresh key pair and one artifact per channel. make_release
// runs the tool on them, and chosen then plays the part of an installed build that reads the
// result.
class ReleaseChannels : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/minisign", X_OK) != 0) OSTREL_TOOL_MISSING("minisign is not installed");
    const auto home = sandbox.dir("home");
    // A prefix for every command, so it has to be set before the first shell() call and end in a
    // space. `env -i` drops the caller's environment, and HOME and TMPDIR point into the sandbox.
    env = "env -i HOME=" + quoted(home.string()) + " TMPDIR=" + quoted(home.string()) +
          " PATH=/usr/bin:/bin LC_ALL=C.UTF-8 ";
    // -W makes a key without a password; otherwise minisign would stop to ask for one.
    ASSERT_EQ(shell("/usr/bin/minisign -G -W -p " + quoted(path("release.pub")) + " -s " + quoted(path("release.key")) +
                    " >/dev/null"),
              0);
    Bytes appimage(5000);
    for (std::size_t i = 0; i < appimage.size(); ++i) appimage[i] = static_cast<std::uint8_t>(i % 253);
    // The smallest files Install takes for a .deb and an .rpm.
    Bytes deb = testing::bytes_of("!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n");
    Bytes rpm{0xED, 0xAB, 0xEE, 0xDB};
    // Keeps the four leading bytes and pads with 0x01 up to 200 in total.
    rpm.resize(200, 0x01);
    write_file(path("Ostrel-1.28.0-x86_64.AppImage"), appimage);
    write_file(path("ostrel-desktop_1.28.0_amd64.deb"), deb, 0644);
    write_file(path("ostrel-desktop-1.28.0-1.x86_64.rpm"), rpm, 0644);
  }

  std::string path(const std::string& name) const { return (sandbox.root() / name).string(); }

  // std::system returns a wait status, not an exit code. A command ended by a signal has no exit
  // code and gives -1, so it cannot pass for success.
  int shell(const std::string& command) {
    const int status = std::system((env + command).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Artifact names and `out` are relative to the sandbox root. Returns the tool's exit code and
  // leaves the judgement to the test, since some tests expect a refusal.
  int make_release(const std::vector<std::string>& artifacts, const std::string& out) {
    std::string command = k_script;
    for (const auto& a : artifacts) command += " --artifact " + quoted(path(a));
    command += " --version 1.28.0 --secret-key " + quoted(path("release.key")) + " --base-url " + k_base_url +
               " --output-dir " + quoted(path(out)) + " >/dev/null";
    return shell(command);
  }

  ReleaseManifest manifest(const std::string& file) {
    const auto bytes = read_file(sandbox.root() / file);
    // A manifest that does not decode marks the test as failed, but an empty one is returned so
    // that the caller can go on; text that is not JSON throws from parse.
    auto decoded = decode_manifest(nlohmann::json::parse(bytes.begin(), bytes.end()));
    EXPECT_TRUE(decoded.has_value()) << file;
    return decoded.value_or(ReleaseManifest{});
  }

  // The artifact name a build of `bundle` picks from `file`, after checking
  // that its signature verifies over that artifact; "" when it picks none.
  std::string chosen(const std::string& file, std::optional<BundleType> bundle) {
    const auto candidates = platform_candidates(bundle);
    const auto entry = choose_platform(manifest(file), candidates);
    if (!entry) return "";
    // Takes what follows the last slash. Without a slash, rfind gives npos and npos + 1 wraps to
    // 0, so the whole URL is kept and the next check fails.
    auto name = entry->url.substr(entry->url.rfind('/') + 1);
    EXPECT_EQ(entry->url, k_base_url + "/" + name);
    // The signature is checked against the artifact handed to the tool, in the sandbox root. The
    // public key file is passed whole, comment line included, as base64.
    const auto pub = read_file(path("release.pub"));
    EXPECT_TRUE(
        minisign::verify(read_file(path(name)), base64::encode(std::string(pub.begin(), pub.end())), entry->signature))
        << file << ": " << name;
    return name;
  }

  Sandbox sandbox;
  std::string env;
};

// These must match the file names SetUp writes, as make_release and chosen look them up in the
// sandbox.
const std::string k_appimage = "Ostrel-1.28.0-x86_64.AppImage";
const std::string k_deb = "ostrel-desktop_1.28.0_amd64.deb";
const std::string k_rpm = "ostrel-desktop-1.28.0-1.x86_64.rpm";

TEST_F(ReleaseChannels, EveryBuildPicksTheArtifactOfItsChannel) {
  ASSERT_EQ(make_release({k_appimage, k_deb, k_rpm}, "dist"), 0);
  struct Case {
    std::string manifest;
    std::optional<BundleType> bundle;
    std::string expected;
  };
  // latest.json serves all three channels, the other manifests one each. A build with no bundle
  // type is treated like an AppImage, so it finds nothing in the .rpm manifest.
  const std::vector<Case> cases{
      {"dist/latest.json", BundleType::AppImage, k_appimage},
      {"dist/latest.json", BundleType::Deb, k_deb},
      {"dist/latest.json", BundleType::Rpm, k_rpm},
      {"dist/latest.json", std::nullopt, k_appimage},
      {"dist/latest-appimage.json", BundleType::AppImage, k_appimage},
      {"dist/latest-deb.json", BundleType::Deb, k_deb},
      {"dist/latest-rpm.json", BundleType::Rpm, k_rpm},
      // A package manifest offers an AppImage build (or a build of the other
      // package kind) nothing at all.
      {"dist/latest-deb.json", BundleType::AppImage, ""},
      {"dist/latest-deb.json", BundleType::Rpm, ""},
      {"dist/latest-rpm.json", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    // Also labels failures raised inside manifest() and chosen(), which do not know the bundle
    // type.
    SCOPED_TRACE(c.manifest + " for " + std::string(c.bundle ? bundle_type_name(*c.bundle) : "no bundle type"));
    EXPECT_EQ(chosen(c.manifest, c.bundle), c.expected);
  }
}

TEST_F(ReleaseChannels, PackagesWithoutAnAppImageAreNeverOfferedToAnAppImage) {
  ASSERT_EQ(make_release({k_deb, k_rpm}, "dist"), 0);
  EXPECT_EQ(chosen("dist/latest.json", BundleType::Deb), k_deb);
  EXPECT_EQ(chosen("dist/latest.json", BundleType::Rpm), k_rpm);
  // The manifest still has to decode for this to pass, so "" means that no entry fits and not that
  // the file is unusable.
  EXPECT_EQ(chosen("dist/latest.json", BundleType::AppImage), "");
  EXPECT_EQ(chosen("dist/latest.json", std::nullopt), "");
  EXPECT_FALSE(std::filesystem::exists(sandbox.root() / "dist" / "latest-appimage.json"));
}

TEST_F(ReleaseChannels, TwoArtifactsOfOneChannelAreRefused) {
  // The copy has the same bytes under another name, so the two clash by channel and not by file
  // name.
  std::filesystem::copy_file(path(k_deb), path("other.deb"));
  EXPECT_NE(make_release({k_appimage, k_deb, "other.deb"}, "dist"), 0);
  // The refusal must leave no output directory behind, so no partial release can be picked up.
  EXPECT_FALSE(std::filesystem::exists(sandbox.root() / "dist"));
}

}  // namespace
}  // namespace ostrel::update
