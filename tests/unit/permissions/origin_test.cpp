/*
 * Checks how classify_origin sorts a page URL into local or remote, given the application's own
 * URL and a list of registered schemes. Each test hands a table of pages to expect_classes, which
 * builds the expected class and compares whole values. The tests cover three ways to be local in
 * turn: the same scheme, host and port as the application URL, the shell scheme with its fixed
 * host, and a registered scheme.
 */
#include "permissions/permissions_origin.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::permissions {
namespace {

constexpr std::string_view k_app_url = "https://app.ostrel.example/";

struct OriginCase {
  std::string_view page_url;
  bool local;
};

void expect_classes(std::string_view app_url, std::span<const OriginCase> cases,
                    const std::vector<std::string>& schemes = {}) {
  for (const auto& c : cases) {
    const OriginClass origin = classify_origin(c.page_url, app_url, schemes);
    // A remote class carries the page URL, so the comparison also requires that the URL is passed
    // on exactly as given, without normalising its case or port.
    const OriginClass expected = c.local ? OriginClass::local() : OriginClass::remote(std::string(c.page_url));
    EXPECT_EQ(origin, expected) << "page " << c.page_url << " app " << app_url;
  }
}

TEST(ClassifyOrigin, EveryPageOfTheApplicationSiteIsLocalAndNothingElse) {
  // Port 443 is the default for https, so writing it out changes nothing. With http the same port
  // still differs by scheme. The host must be equal as a whole: parent domains, subdomains and
  // longer names that merely begin with it are remote.
  const auto cases = std::to_array<OriginCase>({
      {"https://app.ostrel.example/", true},
      {"https://app.ostrel.example", true},
      {"https://app.ostrel.example/some/deep/path?q=1#frag", true},
      {"https://APP.Ostrel.Example/x", true},
      {"https://app.ostrel.example:443/", true},
      {"http://app.ostrel.example/", false},
      {"http://app.ostrel.example:443/", false},
      {"https://app.ostrel.example:8443/", false},
      {"wss://app.ostrel.example/", false},
      {"https://ostrel.example/", false},
      {"https://evil.app.ostrel.example/", false},
      {"https://app.ostrel.example.evil.test/", false},
      {"https://other.test/", false},
      // Browsers end the host at a backslash: these are pages of "evil".
      {"https://evil\\@app.ostrel.example/", false},
      {"https://evil\\x:y@app.ostrel.example/", false},
      {"about:blank", false},
      {"data:text/html,hi", false},
      {"not a url", false},
      {"", false},
  });
  expect_classes(k_app_url, cases);
}

TEST(ClassifyOrigin, TheShellSchemeIsLocalByHostWhateverItsPortAndPath) {
  // The application URL here is an https one, so these pages are local through the shell scheme
  // alone.
  const auto cases = std::to_array<OriginCase>({
      {"shell://localhost", true},
      {"shell://localhost/index.html", true},
      {"shell://localhost:1234/a", true},
      {"shell://LOCALHOST/", false},  // a custom scheme's host keeps its case
      {"shell://other/", false},
      {"ipc://localhost/plugin%3Awindow%7Ctitle", false},
      {"shell:localhost", false},
      {"shell://127.0.0.1/", false},
  });
  expect_classes(k_app_url, cases);
}

TEST(ClassifyOrigin, ComparesPortsAndHostsOfOtherApplicationUrls) {
  const auto loopback = std::to_array<OriginCase>({
      {"http://127.0.0.1:5173/", true},
      {"http://127.0.0.1:5173/deep/page", true},
      {"http://127.0.0.1/", false},
      {"http://127.0.0.1:5174/", false},
      {"http://localhost:5173/", false},
  });
  expect_classes("http://127.0.0.1:5173/app/index.html", loopback);

  // "0:0::1" and "::1" are two spellings of one IPv6 address, so hosts must be compared in
  // normalised form.
  const auto ipv6 = std::to_array<OriginCase>({
      {"http://[0:0::1]:8080/a", true},
      {"http://[::1]:8080/", true},
      {"http://[::2]:8080/", false},
      {"http://[::1]/", false},
  });
  expect_classes("http://[::1]:8080/", ipv6);

  // http://h/ and http://h:80/ name one origin from either side.
  const auto default_port = std::to_array<OriginCase>({{"http://h.test/", true}, {"http://h.test:80/x", true}});
  expect_classes("http://h.test:80/", default_port);
}

TEST(ClassifyOrigin, AnApplicationUrlWithoutHierarchicalPathExpressesNothing) {
  // Even a page with the very same URL is remote, since about:blank has no host that could
  // identify a site.
  const auto cases = std::to_array<OriginCase>({{"about:blank", false}, {"about:srcdoc", false}});
  expect_classes("about:blank", cases);
  // An application URL that does not parse makes no web page local.
  const auto garbage = std::to_array<OriginCase>({{"https://app.ostrel.example/", false}});
  expect_classes("not a url", garbage);
}

TEST(ClassifyOrigin, SchemesOfTheApplicationRegistryAreLocal) {
  // The scheme is compared as a whole and without case: "MyApp" is the registered "myapp", but
  // "myapp2" is not. Host and path are ignored.
  const auto cases = std::to_array<OriginCase>({
      {"myapp://anything/at/all", true},
      {"MyApp://anything/", true},
      {"myapp2://anything/", false},
      {"https://other.test/", false},
  });
  expect_classes(k_app_url, cases, {"myapp", "other-scheme"});
}

}  // namespace
}  // namespace ostrel::permissions
