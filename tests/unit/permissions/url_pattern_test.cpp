/*
 * Checks which URL patterns UrlPattern::parse accepts and which URLs the parsed patterns match.
 * The two large tables go through expect_matches, which parses each pattern afresh and requires
 * that to succeed before it asks for a match. The first table covers fixed text, default ports and
 * omitted parts, the second wildcards and named groups. The last two tests deal with input that is
 * no absolute URL and with pattern syntax that must be refused.
 */
#include "permissions/url_pattern.hpp"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string_view>

namespace ostrel::permissions {
namespace {

struct MatchCase {
  std::string_view pattern;
  std::string_view url;
  bool matches;
};

void expect_matches(std::span<const MatchCase> cases) {
  for (const auto& c : cases) {
    const auto pattern = UrlPattern::parse(c.pattern);
    // A failed assertion returns from this helper only, so the remaining cases of the table are
    // skipped while the calling test carries on.
    ASSERT_TRUE(pattern.has_value()) << c.pattern << ": " << pattern.error().message;
    EXPECT_EQ(pattern->matches(c.url), c.matches) << "pattern " << c.pattern << " url " << c.url;
  }
}

TEST(UrlPattern, PlainPatternsFixSchemeHostAndDefaultPort) {
  // A part left out after the last one written is open: "/app" also accepts "?x=1#h", and a bare
  // host accepts any path. A part left out before a written one is fixed: "?q" demands the path
  // "/", and "#top" demands an empty search. A missing port means the default of the scheme, so
  // ":443" and no port are equal for https. Paths are compared after dot segments are resolved, so
  // "/public/../admin" counts as "/admin", also when the dots are written as "%2e%2e".
  const auto cases = std::to_array<MatchCase>({
      {"https://example.com/*", "https://example.com/", true},
      {"https://example.com/*", "https://example.com/a/b?x=1#y", true},
      {"https://example.com/*", "https://EXAMPLE.com/x", true},
      {"https://example.com/*", "https://example.com:443/x", true},
      {"https://example.com/*", "http://example.com/", false},
      {"https://example.com/*", "https://example.com:8443/", false},
      {"https://example.com/*", "https://sub.example.com/", false},
      {"https://example.com/*", "https://example.com.evil.test/", false},
      {"https://example.com:443/*", "https://example.com/", true},
      {"https://example.com:8080/*", "https://example.com:8080/x", true},
      {"https://example.com:8080/*", "https://example.com/x", false},
      {"https://example.com/app", "https://example.com/app", true},
      {"https://example.com/app", "https://example.com/app?x=1#h", true},  // search and hash omitted
      {"https://example.com/app", "https://example.com/app/", false},
      {"https://example.com/app", "https://example.com/application", false},
      {"https://example.com/app", "https://example.com/App", false},
      {"https://example.com/app?x=1", "https://example.com/app?x=1#h", true},
      {"https://example.com/app?x=1", "https://example.com/app?x=2", false},
      {"https://example.com/app?x=1", "https://example.com/app", false},
      {"https://example.com?q", "https://example.com/?q", true},  // a search makes the path "/"
      {"https://example.com?q", "https://example.com/a?q", false},
      {"https://example.com/#top", "https://example.com/#top", true},  // a hash makes the search empty
      {"https://example.com/#top", "https://example.com/?x#top", false},
      {"https://example.com", "https://example.com/any/path", true},
      {"https://[::1]:8080/*", "https://[0::1]:8080/x", true},
      {"https://[::1]:8080/*", "https://[::2]:8080/x", false},
      {"https://example.com/a\\*b", "https://example.com/a*b", true},
      {"https://example.com/a\\*b", "https://example.com/axxb", false},
      {"https://example.com/a%20b", "https://example.com/a%20b", true},
      {"https://example.com/", "https://example.com", true},
      {"https://example.com/public/*", "https://example.com/public/../admin", false},
      {"https://example.com/public/*", "https://example.com/public/%2e%2e/admin", false},
      {"https://example.com/admin", "https://example.com/public/../admin", true},
  });
  expect_matches(cases);
}

// In a host, "*." needs at least one label before the dot, so neither "example.com" nor
// "aexample.com" fits "*.example.com", while "a.b.example.com" does. A port of "*" also accepts a
// URL that names no port.
TEST(UrlPattern, WildcardsAndNamedGroups) {
  const auto cases = std::to_array<MatchCase>({
      {"https://*.example.com/*", "https://a.example.com/x", true},
      {"https://*.example.com/*", "https://a.b.example.com/", true},
      {"https://*.example.com/*", "https://example.com/", false},
      {"https://*.example.com/*", "https://aexample.com/", false},
      {"https://*.example.com/*", "https://a.example.com.evil.test/", false},
      {"http://localhost:*/*", "http://localhost:5173/x", true},
      {"http://localhost:*/*", "http://localhost/", true},
      {"http://localhost:*/*", "https://localhost:5173/", false},
      {"http://localhost:*/*", "http://localhost.evil.test:80/", false},
      {"*://example.com/*", "http://example.com/", true},
      {"*://example.com/*", "https://example.com/", true},
      {"*://example.com/*", "https://other.test/", false},
      {"https://example.com/files/*.png", "https://example.com/files/a/b.png", true},
      {"https://example.com/files/*.png", "https://example.com/files/a.jpg", false},
      {"https://example.com/users/:id", "https://example.com/users/42", true},
      {"https://example.com/users/:id", "https://example.com/users/", false},
      {"https://example.com/users/:id", "https://example.com/users/4/2", false},
      {"https://example.com/:a/:b", "https://example.com/x/y", true},
      {"https://example.com/:a/:b", "https://example.com/x", false},
      {"https://example.com/*/end", "https://example.com/a/b/end", true},
      {"https://example.com/*/end", "https://example.com/a/b/ending", false},
  });
  expect_matches(cases);
}

TEST(UrlPattern, TextThatIsNoAbsoluteUrlNeverMatches) {
  // This is the widest pattern of the file, so a refusal below is due to the text and not to a
  // part of the pattern.
  const auto any = UrlPattern::parse("*://*/*");
  ASSERT_TRUE(any.has_value());
  // Shows that the pattern does match a proper URL; without this, the refusals below would prove
  // little.
  EXPECT_TRUE(any->matches("https://example.com/"));
  for (std::string_view url : {"", "not a url", "/relative/path", "example.com/x"})
    EXPECT_FALSE(any->matches(url)) << url;
}

TEST(UrlPattern, RefusesWhatItDoesNotSupport) {
  // The refused patterns fall into groups: no scheme or no "//" after it, user information, an
  // empty host, a port that is not a number or exceeds 65535, broken IPv6 brackets, and a space in
  // the scheme. Regular expression groups, braces and the "+" modifier are refused as well, as is
  // a backslash with nothing after it to escape. Parsing must report an error for them, since a
  // pattern that was quietly read as something else could match other pages than its writer meant.
  for (std::string_view pattern : {
           "",
           "example.com/*",
           "/path/*",
           "https:example.com",
           "https://user:pw@example.com/*",
           "https:///x",
           "https://:80/x",
           "https://example.com:99999/",
           "https://example.com:8a/",
           "https://[::1/",
           "https://[::1]x/",
           "https://example.com/(\\d+)",
           "https://example.com/{a}",
           "https://example.com/:id+",
           "https://example.com/*+",
           "https://example.com/a\\",
           "ht tp://example.com/",
       }) {
    EXPECT_FALSE(UrlPattern::parse(pattern).has_value()) << pattern;
  }
}

}  // namespace
}  // namespace ostrel::permissions
