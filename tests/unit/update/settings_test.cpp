// Updater settings at registration, and obtaining an updater instance.
#include "update/settings.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "update/updater.hpp"

namespace {

using namespace ostrel;
using namespace ostrel::update;
using nlohmann::json;

// One section mixes both spellings of the dangerous flags: camelCase for the certificates and
// kebab-case for the hostnames. The unknown `somethingElse` must neither fail the registration nor
// need a field to land in.
TEST(Settings, ReadsEveryKeyAndSkipsUnknownOnes) {
  auto s = register_updater(json::parse(R"({
      "endpoints": ["https://r.example/releases/latest.json", "https://m.example/{{target}}"],
      "pubkey": "cHVia2V5", "dangerousAcceptInvalidCerts": true,
      "dangerous-accept-invalid-hostnames": true, "windows": {"installMode": "passive"},
      "somethingElse": 5})"));
  ASSERT_TRUE(s) << s.error().message;
  ASSERT_EQ(s->endpoints.size(), 2u);
  // Registration parses the endpoints as URLs but expands nothing. The braces in the path come
  // back percent-encoded, so `{{target}}` reads as `%7B%7Btarget%7D%7D`, and the later expansion
  // has to recognise that spelling too.
  EXPECT_EQ(s->endpoints[1].web_text(), "https://m.example/%7B%7Btarget%7D%7D");
  EXPECT_EQ(s->pubkey, "cHVia2V5");
  EXPECT_TRUE(s->accept_invalid_certs);
  EXPECT_TRUE(s->accept_invalid_hostnames);
  // Accepting bad certificates and hostnames does not imply plain transport; that flag has a key
  // of its own, which is absent here.
  EXPECT_FALSE(s->insecure_transport);
  ASSERT_TRUE(s->windows);
  EXPECT_EQ((*s->windows)["installMode"], "passive");
}

TEST(Settings, DefaultsWhenOptionalKeysAreAbsent) {
  auto s = register_updater(json::parse(R"({"pubkey": "k"})"));
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->endpoints.empty());  // registration succeeds; obtaining fails later
  EXPECT_FALSE(s->accept_invalid_certs || s->accept_invalid_hostnames || s->insecure_transport);
  EXPECT_FALSE(s->windows);
}

TEST(Settings, TheTransportRule) {
  struct Case {
    const char* section;
    std::optional<Failure> failure;
  };
  // The scheme rule covers the whole list: in the second case a good https endpoint comes first
  // and the ftp one after it still fails the registration. The insecure-transport key lifts the
  // rule in either spelling. Text that does not parse as a URL gives `BadUrl` instead.
  const std::vector<Case> cases{
      {R"({"pubkey": "k", "endpoints": ["http://r.example/latest.json"]})", Failure::InsecureEndpoint},
      {R"({"pubkey": "k", "endpoints": ["https://a.example/", "ftp://r.example/x"]})", Failure::InsecureEndpoint},
      {R"({"pubkey": "k", "endpoints": ["http://r.example/"],
          "dangerousInsecureTransportProtocol": true})",
       std::nullopt},
      {R"({"pubkey": "k", "endpoints": ["http://r.example/"],
          "dangerous-insecure-transport-protocol": true})",
       std::nullopt},
      {R"({"pubkey": "k", "endpoints": ["not a url"]})", Failure::BadUrl},
  };
  for (const auto& c : cases) {
    auto s = register_updater(json::parse(c.section));
    // No expected failure means that registration must succeed, and the loop moves on because a
    // successful result has no error to inspect.
    if (!c.failure) {
      EXPECT_TRUE(s) << c.section;
      continue;
    }
    // ASSERT leaves the test at once, so `error()` is never read from a result that holds
    // settings.
    ASSERT_FALSE(s) << c.section;
    EXPECT_EQ(s.error().kind, *c.failure) << c.section;
    if (*c.failure == Failure::InsecureEndpoint) {
      EXPECT_EQ(s.error().message, "The configured updater endpoint must use a secure protocol like `https`.");
    }
  }
}

TEST(Settings, MalformedSections) {
  // These texts are valid JSON, so `json::parse` does not throw and the rejection comes from
  // `register_updater`. They cover a missing, null or mistyped `pubkey`, wrong types for the
  // optional keys, a bad array element, and a top level that is not an object.
  for (const char* section :
       {R"({})", R"({"pubkey": null})", R"({"pubkey": 5})", R"({"pubkey": "k", "endpoints": "https://r.example/"})",
        R"({"pubkey": "k", "endpoints": [5]})", R"({"pubkey": "k", "dangerousAcceptInvalidCerts": "yes"})",
        R"({"pubkey": "k", "windows": []})", R"([])"}) {
    auto s = register_updater(json::parse(section));
    ASSERT_FALSE(s) << section;
    EXPECT_EQ(s.error().kind, Failure::InvalidSettings) << section;
  }
  EXPECT_EQ(register_updater(json::object()).error().message, "missing field `pubkey`");
}

// `exe` is a Result so that a test can pass in a failed lookup of the executable path.
UpdaterContext context(std::optional<std::string> appimage,
                       Result<std::filesystem::path> exe = std::filesystem::path("/opt/app/bin")) {
  return UpdaterContext{*SemVer::parse("1.27.1"), BundleType::AppImage, std::move(appimage), std::move(exe)};
}

TEST(ObtainUpdater, InstallPathAndFailures) {
  auto settings = register_updater(json::parse(R"({"pubkey": "k", "endpoints": ["https://r.example/"]})"));
  ASSERT_TRUE(settings);

  auto from_exe = Updater::obtain(*settings, context(std::nullopt));
  ASSERT_TRUE(from_exe);
  EXPECT_EQ(from_exe->install_path(), "/opt/app/bin");

  // With both paths present, the AppImage path wins over the executable's.
  auto from_appimage = Updater::obtain(*settings, context("/home/u/Ostrel.AppImage"));
  ASSERT_TRUE(from_appimage);
  EXPECT_EQ(from_appimage->install_path(), "/home/u/Ostrel.AppImage");

  // A failed executable lookup is reported even though the AppImage path would have been chosen,
  // and its message is passed on unchanged.
  auto no_exe = Updater::obtain(*settings, context("/home/u/Ostrel.AppImage", fail("No such file or directory")));
  ASSERT_FALSE(no_exe);
  EXPECT_EQ(no_exe.error().kind, Failure::FileSystem);
  EXPECT_EQ(no_exe.error().message, "No such file or directory");

  auto empty = register_updater(json::parse(R"({"pubkey": "k"})"));
  ASSERT_TRUE(empty);
  auto none = Updater::obtain(*empty, context(std::nullopt));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, Failure::NoEndpoints);
  EXPECT_EQ(none.error().message, "Updater does not have any endpoints set.");
}

}  // namespace
