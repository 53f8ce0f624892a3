// URL serialisation and placeholder expansion, the Content-Length rule, the
// status display and the proxy choice.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "update/endpoint_url.hpp"
#include "update/http_rules.hpp"

namespace {

using namespace ostrel::update;

// The forms of the URL itself are in the URL type's test; here the
// updater's own rules on top of it.
TEST(ParseReleaseUrl, TakesSpacesAfterTheAuthorityAndNeedsAHost) {
  struct Case {
    const char* input;
    const char* text;
  };
  // A space becomes `%20` in the path but `+` in the query, and an existing `%20` is not encoded
  // again. Braces in the query stay literal, unlike those in a path.
  const std::vector<Case> cases{
      {"https://r.example/a b?v={{current_version}}", "https://r.example/a%20b?v={{current_version}}"},
      {"https://h/x?a b", "https://h/x?a+b"},
      {"https://h/a%20b c", "https://h/a%20b%20c"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_release_url(c.input);
    ASSERT_TRUE(parsed) << c.input << ": " << parsed.error().message;
    EXPECT_EQ(parsed->web_text(), c.text) << c.input;
    EXPECT_EQ(parsed->scheme(), "https") << c.input;
  }
  // The rejected inputs include relative text, schemes without a host, a space in the host, either
  // raw or as `%20`, and a space in the fragment. So spaces are tolerated in the path and query
  // but not everywhere after the authority.
  for (const char* bad : {"", "not a url", "/relative/path", "https://", "https://a b/", "https://h/x#a b",
                          "about:blank", "mailto:a@b", "file:///x", "https://a%20b/"}) {
    EXPECT_FALSE(parse_release_url(bad)) << bad;
  }
}

TEST(Placeholders, BothSpellingsAreReplacedEverywhere) {
  const PlaceholderValues values{"1.27.1", "linux", "x86_64", "appimage"};
  // The placeholders stand in both path and query on purpose. Parsing encodes the braces in the
  // path and leaves those in the query, so `web_text()` hands both spellings to the expansion in
  // one string. Two of the names occur twice, which shows that replacement does not stop at the
  // first match.
  auto parsed = parse_release_url(
      "https://r.example/{{target}}/{{arch}}/{{current_version}}"
      "?b={{bundle_type}}&t={{target}}&v={{current_version}}");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(expand_placeholders(parsed->web_text(), values),
            "https://r.example/linux/x86_64/1.27.1?b=appimage&t=linux&v=1.27.1");
  EXPECT_EQ(expand_placeholders("https://r.example/plain.json", values), "https://r.example/plain.json");
}

TEST(Placeholders, TheVersionIsPercentEncoded) {
  // A plus sign in a query is commonly read as a space, so build metadata must be encoded. Dots
  // and hyphens are left alone.
  EXPECT_EQ(encode_version("1.2.3+build"), "1.2.3%2Bbuild");
  EXPECT_EQ(encode_version("1.2.3-rc.1"), "1.2.3-rc.1");
  // The values hold the raw version; `expand_placeholders` does the encoding itself, turning
  // `1.2.3+build.5` into `1.2.3%2Bbuild.5`.
  const PlaceholderValues values{"1.2.3+build.5", "linux", "x86_64", "unknown"};
  EXPECT_EQ(expand_placeholders("https://r.example/%7B%7Bcurrent_version%7D%7D/{{bundle_type}}", values),
            "https://r.example/1.2.3%2Bbuild.5/unknown");
}

TEST(ContentLength, OnlyPlainDecimalNumbersCount) {
  // One leading plus and surrounding spaces or tabs are accepted, but a second sign, inner spaces,
  // hex, exponents and non-ASCII bytes are not. The largest accepted number is 2^64 - 1; the next
  // one gives nullopt and does not wrap to 0.
  const std::vector<std::pair<const char*, std::optional<std::uint64_t>>> cases{
      {"0", 0},
      {"1234", 1234},
      {"+1234", 1234},
      {" 1234\t", 1234},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {"12 34", std::nullopt},
      {"0x10", std::nullopt},
      {"abc", std::nullopt},
      {"12\x7f", std::nullopt},
      {"12\xc3\xa9", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const auto& [raw, expected] : cases) EXPECT_EQ(parse_content_length(raw), expected) << raw;
}

TEST(StatusDisplay, NumberAndStandardPhrase) {
  EXPECT_EQ(status_display(404), "404 Not Found");
  EXPECT_EQ(status_display(500), "500 Internal Server Error");
  EXPECT_EQ(status_display(403), "403 Forbidden");
  // A code without a standard phrase keeps its number and gets a fixed placeholder text.
  EXPECT_EQ(status_display(599), "599 <unknown status code>");
}

TEST(ProxyChoice, BothCasesOfTheVariablesCount) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* scheme;
    Env env;
    std::string proxy;
    std::string no_proxy;
  };
  // The variable for the scheme comes first, with the upper-case name winning when both cases are
  // set, and ALL_PROXY in either case is the fallback. The variable of the other scheme is not
  // consulted: HTTP_PROXY has no effect on https. The no-proxy list is reported even when no proxy
  // was chosen.
  const std::vector<Case> cases{
      {"https", {}, "", ""},
      {"https", {{"HTTPS_PROXY", "http://up:1"}}, "http://up:1", ""},
      {"https", {{"https_proxy", "http://low:1"}}, "http://low:1", ""},
      {"https", {{"HTTPS_PROXY", "http://up:1"}, {"https_proxy", "http://low:1"}}, "http://up:1", ""},
      {"https", {{"HTTP_PROXY", "http://plain:1"}}, "", ""},
      {"https", {{"ALL_PROXY", "socks5://all:1"}}, "socks5://all:1", ""},
      {"https", {{"all_proxy", "socks5://all:2"}, {"HTTPS_PROXY", ""}}, "socks5://all:2", ""},
      {"http", {{"HTTP_PROXY", "http://up:1"}}, "http://up:1", ""},
      {"http", {{"http_proxy", "http://low:1"}}, "http://low:1", ""},
      {"http", {{"HTTPS_PROXY", "http://s:1"}, {"ALL_PROXY", "http://all:1"}}, "http://all:1", ""},
      {"https", {{"HTTPS_PROXY", "http://up:1"}, {"NO_PROXY", "127.0.0.1"}}, "http://up:1", "127.0.0.1"},
      {"https", {{"no_proxy", "localhost"}}, "", "localhost"},
  };
  for (const auto& c : cases) {
    // The lookup is passed in, so the cases read their own map and the result does not depend on
    // the proxy variables of the machine running the test.
    const auto choice = proxy_from_environment(c.scheme, [&c](const char* name) -> std::optional<std::string> {
      const auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    });
    // The label spells out the scheme and the variables, because the cases share one loop and a
    // failure would not otherwise show which one it was.
    std::string label = c.scheme;
    for (const auto& [k, v] : c.env) label.append(" ").append(k).append("=").append(v);
    EXPECT_EQ(choice.proxy, c.proxy) << label;
    EXPECT_EQ(choice.no_proxy, c.no_proxy) << label;
  }
}

}  // namespace
