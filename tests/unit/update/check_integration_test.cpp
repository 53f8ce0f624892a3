// Check against a loopback https release server: the endpoint loop, the
// version decision, platforms, placeholders, TLS trust, redirects, proxies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "release_fixture.hpp"
#include "update/updater.hpp"

namespace {

using namespace ostrel;
using namespace ostrel::update;
using nlohmann::json;
using test::Route;

// Each test registers routes under paths of its own, then runs one or more checks against them.
// That keeps a look into the request log by path limited to the test's own traffic.
class Check : public test::ReleaseSuite {
 protected:
  // A static-form manifest offering `version` for linux-x86_64-appimage.
  static json manifest(const std::string& version, const std::string& platform = "linux-x86_64-appimage") {
    // The URL and signature are built from the version, so a test can tell which manifest a record
    // came from: "1.28.0" gives ".../artifact/1.28.0" and "sig-1.28.0". Nothing is served at that
    // URL, as a check only reports it.
    return json{{"version", version},
                {"notes", "release notes"},
                {"pub_date", "2026-03-04T05:06:07+01:00"},
                {"platforms",
                 {{platform, {{"url", "https://127.0.0.1/artifact/" + version}, {"signature", "sig-" + version}}}}}};
  }
  void serve(const std::string& path, const json& document) { https().route(path, json_route(document)); }
  void serve_status(const std::string& path, int status) {
    Route r;
    r.status = status;
    // A 204 response carries no body in HTTP, so only the other statuses get text.
    r.body = status == 204 ? "" : "status body";
    https().route(path, r);
  }
  UpdateResult<std::optional<UpdateRecord>> check(const std::vector<std::string>& endpoints,
                                                  const json& extra = json::object(),
                                                  const std::string& current = "1.27.1") {
    // The endpoints are tried in the order given; extra adds updater settings such as the
    // dangerous flags, and current is the version taken as running.
    return updater_for(settings_for(endpoints, extra), current).check();
  }
  // Nothing listens on an unused port, so connecting fails before any HTTP status exists.
  std::string unreachable() { return "https://127.0.0.1:" + std::to_string(test::unused_port()) + "/x"; }
};

TEST_F(Check, ReturnsTheRecordOfANewerRelease) {
  serve("/record/latest.json", manifest("1.28.0"));
  auto result = check({https().url("/record/latest.json")});
  ASSERT_TRUE(result) << result.error().message;
  // The outer result tells failure from success, the inner optional tells an update from none;
  // both must hold before the record is read.
  ASSERT_TRUE(*result);
  const UpdateRecord& r = **result;
  EXPECT_EQ(r.version, "1.28.0");
  EXPECT_EQ(r.current_version, "1.27.1");
  // The date keeps the offset written in the manifest and is not converted to UTC.
  EXPECT_EQ(r.date, "2026-03-04T05:06:07+01:00");
  EXPECT_EQ(r.notes, "release notes");
  EXPECT_EQ(r.download_url, "https://127.0.0.1/artifact/1.28.0");
  EXPECT_EQ(r.signature, "sig-1.28.0");
  EXPECT_EQ(r.raw_manifest, manifest("1.28.0"));
  EXPECT_EQ(r.pubkey, key().pubkey_base64());
  EXPECT_EQ(r.install_path, "/opt/Ostrel.AppImage");
  EXPECT_FALSE(r.accept_invalid_certs || r.accept_invalid_hostnames || r.insecure_transport);

  const auto seen = requests_for(https(), "/record/latest.json");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["headers"]["Accept"], "application/json");
  EXPECT_EQ(seen[0]["headers"]["User-Agent"], "shell-updater/2.10.0");
}

// A 204 is a definite "no update": the result is a success without a record, and the second
// endpoint is not asked although it offers 9.0.0.
TEST_F(Check, NoContentEndsTheLoopAtOnce) {
  serve_status("/nc/first", 204);
  serve("/nc/second", manifest("9.0.0"));
  auto result = check({https().url("/nc/first"), https().url("/nc/second")});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_FALSE(*result);
  EXPECT_TRUE(requests_for(https(), "/nc/second").empty());
}

// A 500 only moves the loop on to the next endpoint, whose manifest then decides the result.
TEST_F(Check, AServerErrorLeavesNoErrorBehind) {
  serve_status("/se/first", 500);
  serve("/se/second", manifest("1.28.0"));
  auto result = check({https().url("/se/first"), https().url("/se/second")});
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->version, "1.28.0");
}

TEST_F(Check, AnUnreachableEndpointIsForgottenWhenALaterOneAnswers) {
  serve("/ur/second", manifest("1.28.0"));
  auto result = check({unreachable(), https().url("/ur/second")});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(*result);

  // Alone, or followed by a mere 404, the transport error is the result.
  serve_status("/ur/missing", 404);
  // A 404 does not replace the transport error remembered from the endpoint before it, so both
  // lists end in the same failure.
  for (const auto& endpoints :
       std::vector<std::vector<std::string>>{{unreachable()}, {unreachable(), https().url("/ur/missing")}}) {
    auto failed = check(endpoints);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, Failure::Transport);
  }
}

// Neither a 404 nor a 403 is kept as an error of its own, so with no other failure the general
// NoRelease is reported.
TEST_F(Check, EveryEndpointMissingIsNoRelease) {
  serve_status("/nf/a", 404);
  serve_status("/nf/b", 403);
  auto result = check({https().url("/nf/a"), https().url("/nf/b")});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Failure::NoRelease);
  EXPECT_EQ(result.error().message, "Could not fetch a valid release JSON from the remote");
}

// A body that does not parse as JSON ends the loop, unlike JSON that parses but lacks a field,
// after which later endpoints are still tried.
TEST_F(Check, TextThatIsNotJsonFailsAtOnce) {
  Route html;
  html.body = "<html>maintenance</html>";
  https().route("/nj/first", html);
  serve("/nj/second", manifest("1.28.0"));
  auto result = check({https().url("/nj/first"), https().url("/nj/second")});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Failure::BadManifest);
  EXPECT_TRUE(requests_for(https(), "/nj/second").empty());
}

TEST_F(Check, ADecodingFailureIsTheLastErrorUntilAManifestDecodes) {
  // This parses as JSON but has no version, so decoding fails and the error is kept only until a
  // later manifest decodes.
  serve("/df/bad", json{{"notes", "no version"}, {"platforms", json::object()}});
  serve("/df/good", manifest("1.28.0"));
  auto alone = check({https().url("/df/bad")});
  ASSERT_FALSE(alone);
  EXPECT_EQ(alone.error().kind, Failure::BadManifest);
  EXPECT_EQ(alone.error().message, "missing field `version`");

  auto then_good = check({https().url("/df/bad"), https().url("/df/good")});
  ASSERT_TRUE(then_good) << then_good.error().message;
  EXPECT_TRUE(*then_good);
}

TEST_F(Check, OnlyAGreaterVersionIsAnUpdate) {
  struct Case {
    const char* offered;
    std::optional<std::string> update;
  };
  // A pre-release sorts below its release, so 1.27.1-rc.1 is no update to 1.27.1. A leading "v" is
  // dropped from the reported version. Build metadata counts in the comparison: 1.27.1+2 is
  // greater than 1.27.1.
  const std::vector<Case> cases{{"1.27.1", std::nullopt}, {"1.27.1-rc.1", std::nullopt}, {"1.27.0", std::nullopt},
                                {"1.27.2", "1.27.2"},     {"v1.28.0", "1.28.0"},         {"1.27.1+2", "1.27.1+2"}};
  for (const auto& c : cases) {
    const std::string path = std::string("/ver/") + c.offered;
    serve(path, manifest(c.offered));
    auto result = check({https().url(path)});
    ASSERT_TRUE(result) << c.offered << ": " << result.error().message;
    // Must stop here on a mismatch, because the version below is read through the optional.
    ASSERT_EQ(result->has_value(), c.update.has_value()) << c.offered;
    if (c.update) {
      EXPECT_EQ((*result)->version, *c.update);
    }
  }
}

TEST_F(Check, TheGenericPlatformKeyIsTheFallback) {
  // Only the key without the bundle type is present, so the lookup has to fall back from
  // linux-x86_64-appimage to linux-x86_64.
  serve("/pf/generic", manifest("1.28.0", "linux-x86_64"));
  auto result = check({https().url("/pf/generic")});
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->signature, "sig-1.28.0");
}

TEST_F(Check, AMissingPlatformFailsEvenWhenNothingIsNewer) {
  // With 1.27.1 running, 1.0.0 would be no update, yet it fails just like 1.28.0: the platform is
  // looked up before the version decides.
  for (const char* version : {"1.28.0", "1.0.0"}) {
    const std::string path = std::string("/pm/") + version;
    serve(path, manifest(version, "windows-x86_64"));
    auto result = check({https().url(path)});
    ASSERT_FALSE(result) << version;
    EXPECT_EQ(result.error().kind, Failure::PlatformsMissing);
    EXPECT_EQ(result.error().message,
              "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` "
              "were found in the response `platforms` object");
  }
}

TEST_F(Check, PlaceholdersAreExpandedInTheEncodedPath) {
  serve("/linux/x86_64/1.27.1", manifest("1.28.0"));
  serve("/q/appimage", manifest("1.28.0"));
  // Target, arch and current version expand to linux, x86_64 and 1.27.1, which is exactly the
  // first route served above.
  auto result = check({https().url("/{{target}}/{{arch}}/{{current_version}}")});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(requests_for(https(), "/linux/x86_64/1.27.1").size(), 1u);

  auto query = check({https().url("/q/{{bundle_type}}?v={{current_version}}&t={{target}}")});
  ASSERT_FALSE(query);  // the query makes it another route: 404 everywhere
  bool seen = false;
  // The log keeps the query as part of the path, so the expanded request can be found even though
  // the check itself failed.
  for (auto& r : https().requests()) seen = seen || r["path"] == "/q/appimage?v=1.27.1&t=linux";
  EXPECT_TRUE(seen);
}

TEST_F(Check, BuildMetadataOfTheRunningVersionIsEncoded) {
  serve("/bm/1.27.1%2Bbuild.7", manifest("1.28.0"));
  // The "+" is sent as %2B, so 1.27.1+build.7 must reach the route written with the encoded form.
  auto result = check({https().url("/bm/{{current_version}}")}, json::object(), "1.27.1+build.7");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(*result);
}

TEST_F(Check, TheUsersCertificateFileIsKeptAndUsed) {
  // Copied into a string, since the pointer from getenv may stop being valid once the environment
  // changes.
  const std::string ca = std::getenv("SSL_CERT_FILE");
  serve("/ca/latest.json", manifest("1.28.0"));
  auto result = check({https().url("/ca/latest.json")});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(std::getenv("SSL_CERT_FILE"), ca);
}

TEST_F(Check, UnsetCertificateVariablesGetTheSystemDefaults) {
  env().set("SSL_CERT_FILE", std::nullopt);
  env().set("SSL_CERT_DIR", std::nullopt);
  serve("/sys/latest.json", manifest("1.28.0"));
  auto result = check({https().url("/sys/latest.json")});
  // The check writes these defaults into the process environment, and does so even though the
  // request then fails.
  EXPECT_STREQ(std::getenv("SSL_CERT_FILE"), "/etc/ssl/certs/ca-certificates.crt");
  EXPECT_STREQ(std::getenv("SSL_CERT_DIR"), "/etc/ssl/certs");
  // The system authorities do not know the test's authority.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Failure::Transport);
}

TEST_F(Check, AnUntrustedCertificateNeedsTheDangerousFlag) {
  const auto other = root() / "other-ca.pem";
  // The start of the system bundle gives a certificate file that lacks the test's own authority.
  test::write_file(other, test::read_file("/etc/ssl/certs/ca-certificates.crt").substr(0, 4096));
  env().set("SSL_CERT_FILE", other.string());
  // Both variables are set, because the check fills in system defaults for unset ones.
  env().set("SSL_CERT_DIR", root().string());
  serve("/untrusted/latest.json", manifest("1.28.0"));
  auto refused = check({https().url("/untrusted/latest.json")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Failure::Transport);
  auto accepted = check({https().url("/untrusted/latest.json")}, {{"dangerousAcceptInvalidCerts", true}});
  ASSERT_TRUE(accepted) << accepted.error().message;
  EXPECT_TRUE(*accepted);
}

TEST_F(Check, AForeignHostNameNeedsTheDangerousFlag) {
  const auto dir = root() / "wrong-name-pki";
  std::filesystem::create_directories(dir);
  // The authority is trusted below, so the host name is the only thing wrong with this
  // certificate. The server is given a pointer to wrong, which is declared first and so outlives
  // it.
  const test::Pki wrong(dir, "DNS:wrong.example");
  test::TestServer server(&wrong);
  server.route("/name/latest.json", json_route(manifest("1.28.0")));
  env().set("SSL_CERT_FILE", wrong.ca_cert.string());
  auto refused = check({server.url("/name/latest.json")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Failure::Transport);
  // This flag is spelled with hyphens while other tests use camel case; the settings accept both
  // forms.
  auto accepted = check({server.url("/name/latest.json")}, {{"dangerous-accept-invalid-hostnames", true}});
  ASSERT_TRUE(accepted) << accepted.error().message;
  EXPECT_TRUE(*accepted);
}

TEST_F(Check, RedirectsMayNotLeaveHttps) {
  http().route("/down/latest.json", json_route(manifest("1.28.0")));
  Route redirect;
  redirect.status = 302;
  redirect.location = http().url("/down/latest.json");
  https().route("/down/start", redirect);

  auto refused = check({https().url("/down/start")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Failure::Transport);
  // The refusal comes before the plain http server is contacted, not after its answer.
  EXPECT_TRUE(requests_for(http(), "/down/latest.json").empty());

  auto allowed = check({https().url("/down/start")}, {{"dangerousInsecureTransportProtocol", true}});
  ASSERT_TRUE(allowed) << allowed.error().message;
  EXPECT_TRUE(*allowed);
  // Exactly one request in total shows that it came from the allowed check alone.
  EXPECT_EQ(requests_for(http(), "/down/latest.json").size(), 1u);
}

TEST_F(Check, AtMostTenRedirectsInARow) {
  serve("/hop/end", manifest("1.28.0"));
  for (int i = 0; i < 11; ++i) {
    Route hop;
    hop.status = 301;
    // Hops 0 to 9 each lead to the next number and hop 10 leads to the end, so starting at /hop/0
    // takes eleven redirects, one more than allowed.
    hop.location = i == 10 ? "/hop/end" : "/hop/" + std::to_string(i + 1);
    https().route("/hop/" + std::to_string(i), hop);
  }
  auto ten = check({https().url("/hop/1")});  // 1 -> ... -> 10 -> end: ten redirects
  ASSERT_TRUE(ten) << ten.error().message;
  EXPECT_TRUE(*ten);
  auto eleven = check({https().url("/hop/0")});
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().kind, Failure::Transport);
}

TEST_F(Check, ProxyVariablesInBothCases) {
  serve("/px/latest.json", manifest("1.28.0"));
  const std::string proxy = http().url("");
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY"}) {
    // Declared inside the loop so that each variable is tried on its own.
    test::EnvOverride scoped;
    scoped.set(name, proxy);
    const auto before = http().requests().size();
    auto result = check({https().url("/px/latest.json")});
    ASSERT_TRUE(result) << name << ": " << result.error().message;
    const auto seen = http().requests();
    // The proxy sees just one new request, the CONNECT; the manifest request travels inside the
    // tunnel and so does not show in its log.
    ASSERT_EQ(seen.size(), before + 1) << name;
    EXPECT_EQ(seen.back()["method"], "CONNECT") << name;
    EXPECT_EQ(seen.back()["path"], "127.0.0.1:" + std::to_string(https().port())) << name;
  }
  {
    test::EnvOverride scoped;
    scoped.set("HTTPS_PROXY", proxy);
    scoped.set("NO_PROXY", "127.0.0.1");
    const auto before = http().requests().size();
    ASSERT_TRUE(check({https().url("/px/latest.json")}));
    // An unchanged count shows that NO_PROXY sent the request straight to the https server
    // although HTTPS_PROXY is set.
    EXPECT_EQ(http().requests().size(), before);
  }
  // Plain http through an upper-case HTTP_PROXY, which libcurl alone ignores.
  {
    test::EnvOverride scoped;
    scoped.set("HTTP_PROXY", proxy);
    // Names under .invalid never resolve, so this check can succeed only if the proxy takes the
    // request.
    const std::string far = "http://updates.invalid/px/latest.json";
    http().route("/px/latest.json", json_route(manifest("1.28.0")));
    auto result = check({far}, {{"dangerousInsecureTransportProtocol", true}});
    ASSERT_TRUE(result) << result.error().message;
    const auto seen = http().requests();
    // For plain http a proxy receives the full URL as its request target, not just the path.
    EXPECT_EQ(seen.back()["target"], far);
    EXPECT_EQ(seen.back()["via_proxy"], true);
  }
}

TEST_F(Check, ATunnelThatFailsIsATransportErrorLikeAnyOther) {
  // The proxy opens the tunnel (200), then TLS fails: a plain http server
  // is at the other end. The proxy's 200 must not count as the response.
  serve("/tn/latest.json", manifest("1.28.0"));
  test::EnvOverride scoped;
  scoped.set("HTTPS_PROXY", http().url(""));
  const std::string plain_port = std::to_string(http().port());
  // The first endpoint is the proxy's own plain http port. Its failure moves the loop on to the
  // second endpoint, which is reached through the same proxy.
  auto result = check({"https://127.0.0.1:" + plain_port + "/tn/x", https().url("/tn/latest.json")});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(*result);
}

}  // namespace
