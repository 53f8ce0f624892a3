// The URL type: what it accepts, and each of its forms for a table of URLs
// that covers the normalisations (case, default and empty ports, dot
// segments, IPv6 literals, international host names, user information).
#include "core/url.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {
namespace {

struct UrlCase {
  std::string_view input;
  std::string_view text;      // canonical form
  std::string_view web_text;  // the form the updater requests
  std::string_view origin;
  std::optional<std::string_view> host;
  std::optional<std::uint16_t> port;
  int port_or_default;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
  bool opaque_path;
};

constexpr auto k_none = std::nullopt;

// clang-format off
const auto k_cases = std::to_array<UrlCase>({
    // input, text, web_text, origin, host, port, port_or_default, path, query, fragment, opaque
    {"HTTPS://App.Example.com:443", "https://App.Example.com/", "https://app.example.com/", "https://App.Example.com",
     "app.example.com", k_none, 443, "/", k_none, k_none, false},
    {"HTTPS://App.Example.COM:443/A%20b?q=1#F", "https://App.Example.COM/A%20b?q=1#F",
     "https://app.example.com/A%20b?q=1#F", "https://App.Example.COM", "app.example.com", k_none, 443, "/A%20b", "q=1",
     "F", false},
    {"shell://localhost", "shell://localhost", "shell://localhost/", "shell://localhost", "localhost", k_none, -1, "",
     k_none, k_none, false},
    // Hosts of other schemes keep their case, and 80 is no default for them.
    {"shell://LocalHost:80/x", "shell://LocalHost:80/x", "shell://localhost:80/x", "shell://LocalHost:80", "LocalHost",
     80, 80, "/x", k_none, k_none, false},
    {"about:blank", "about:blank", "about://blank", "about://", k_none, k_none, -1, "blank", k_none, k_none, true},
    {"http://127.0.0.1:3000/", "http://127.0.0.1:3000/", "http://127.0.0.1:3000/", "http://127.0.0.1:3000",
     "127.0.0.1", 3000, 3000, "/", k_none, k_none, false},
    {"http://[0:0::1]:8080/", "http://[0:0::1]:8080/", "http://[::1]:8080/", "http://[0:0::1]:8080", "::1", 8080,
     8080, "/", k_none, k_none, false},
    {"https://r.example/releases/latest.json", "https://r.example/releases/latest.json",
     "https://r.example/releases/latest.json", "https://r.example", "r.example", k_none, 443, "/releases/latest.json",
     k_none, k_none, false},
    {"HTTPS://R.Example:443/a/../b", "https://R.Example/b", "https://r.example/b", "https://R.Example", "r.example",
     k_none, 443, "/b", k_none, k_none, false},
    {"https://r.example:8443", "https://r.example:8443/", "https://r.example:8443/", "https://r.example:8443",
     "r.example", 8443, 8443, "/", k_none, k_none, false},
    {"https://r.example/{{target}}/{{arch}}/{{current_version}}",
     "https://r.example/{{target}}/{{arch}}/{{current_version}}",
     "https://r.example/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D", "https://r.example",
     "r.example", k_none, 443, "/{{target}}/{{arch}}/{{current_version}}", k_none, k_none, false},
    {"http://r.example/x", "http://r.example/x", "http://r.example/x", "http://r.example", "r.example", k_none, 80, "/x",
     k_none, k_none, false},
    {"ftp://r.example/x", "ftp://r.example/x", "ftp://r.example/x", "ftp://r.example", "r.example", k_none, 21, "/x",
     k_none, k_none, false},
    // Specials: the web form encodes more of them, and per part.
    {R"(https://h/a"b<c>d`e{f}g?a"b'c<d>e`f{g}#a"b'c<d>e`f{g})", R"(https://h/a"b<c>d`e{f}g?a"b'c<d>e`f{g}#a"b'c<d>e`f{g})",
     "https://h/a%22b%3Cc%3Ed%60e%7Bf%7Dg?a%22b%27c%3Cd%3Ee`f{g}#a%22b'c%3Cd%3Ee%60f{g}", "https://h", "h", k_none, 443,
     "/a\"b<c>d`e{f}g", "a\"b'c<d>e`f{g}", "a\"b'c<d>e`f{g}", false},
    // An empty port is the default; an empty query stays, an empty fragment
    // is left out of the web form.
    {"https://h:", "https://h/", "https://h/", "https://h", "h", k_none, 443, "/", k_none, k_none, false},
    {"https://h?#", "https://h/?#", "https://h/?", "https://h", "h", k_none, 443, "/", "", "", false},
    // User information is no part of the host or the origin.
    {"https://U:P@H/x", "https://U:P@H/x", "https://U:P@h/x", "https://H", "h", k_none, 443, "/x", k_none, k_none, false},
    // Host names are percent-decoded and international ones written in
    // their ASCII form.
    {"https://b%C3%BCcher.example/", "https://xn--bcher-kva.example/", "https://xn--bcher-kva.example/",
     "https://xn--bcher-kva.example", "xn--bcher-kva.example", k_none, 443, "/", k_none, k_none, false},
    {"https://h%41/", "https://hA/", "https://ha/", "https://hA", "ha", k_none, 443, "/", k_none, k_none, false},
    // Port 0 is a port, but none the origin names.
    {"http://h:0/", "http://h:0/", "http://h:0/", "http://h", "h", 0, 0, "/", k_none, k_none, false},
    // Special schemes have "/" for an empty path; ws loses a default port.
    {"ftp://h:21", "ftp://h", "ftp://h/", "ftp://h", "h", k_none, 21, "/", k_none, k_none, false},
    {"ws://h:80", "ws://h/", "ws://h/", "ws://h", "h", k_none, 80, "/", k_none, k_none, false},
    {"file:///x", "file:///x", "file:///x", "file://", k_none, k_none, -1, "/x", k_none, k_none, false},
    {"mailto:a@b", "mailto:a@b", "mailto://a@b", "mailto://", k_none, k_none, -1, "a@b", k_none, k_none, true},
});
// clang-format on

TEST(Url, ReadsEachFormOfATableOfUrls) {
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.input);
    const auto url = Url::parse(c.input);
    ASSERT_TRUE(url.has_value()) << url.error().message;
    EXPECT_EQ(url->text(), c.text);
    EXPECT_EQ(url->web_text(), c.web_text);
    EXPECT_EQ(url->origin(), c.origin);
    EXPECT_EQ(url->scheme(), c.text.substr(0, c.text.find(':')));
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->port_or_default(), c.port_or_default);
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->query(), c.query);
    EXPECT_EQ(url->fragment(), c.fragment);
    EXPECT_EQ(url->opaque_path(), c.opaque_path);
    // The canonical form reads back as itself.
    const auto again = Url::parse(url->text());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *url);
  }
}

TEST(Url, RefusesWhatIsNoAbsoluteUrl) {
  for (const char* bad :
       {"", "index.html", "/abs/path", "/relative/path", "not a url", "http://[bad", "https://a b/", "https://h/a\tb",
        "https://h/x\x7f", "https://", "http:///path", "https://example.com:99999/", "https://h:p/", "https://h/%zz",
        // dot segments that leave "//" at the start of a host-less path
        "http:/..//128.p://127.0.0.1:3000", "shell:/.//x",
        // browsers end the authority at "\": this host is "evil" to the page
        "https://evil\\@app.example/", "file://evil\\@app.example/"}) {
    const auto url = Url::parse(bad);
    EXPECT_FALSE(url.has_value()) << bad << " -> " << (url ? url->text() : "");
  }
  // A NUL ends no text early.
  EXPECT_FALSE(Url::parse(std::string_view("https://h/\0.evil.example", 24)).has_value());
  // The backslash rule is for the special schemes only.
  EXPECT_TRUE(Url::parse("shell://a\\b/").has_value());
  EXPECT_TRUE(Url::parse("https://h/a\\b").has_value());
}

TEST(Url, JoinsRelativeReferences) {
  const auto base = Url::parse("https://h.example/app/main.html").value();
  EXPECT_EQ(base.join("page.html").value().text(), "https://h.example/app/page.html");
  EXPECT_EQ(base.join("../x?y#z").value().text(), "https://h.example/x?y#z");
  EXPECT_EQ(base.join("//other.example/").value().text(), "https://other.example/");
  // A relative reference may hold a space: GUri writes it encoded.
  EXPECT_EQ(base.join("a b").value().text(), "https://h.example/app/a%20b");
  EXPECT_EQ(base.join("%zz").error().message,
            "cannot join \"%zz\" to \"https://h.example/app/main.html\": Invalid %-encoding in URI");
  EXPECT_EQ(base.join("https:").error().message, "invalid URL \"https:/\": empty host");
}

TEST(Url, HasSchemeReadsOnlyTheScheme) {
  for (const char* yes : {"https://h/", "a:", "x+y-z.w:rest", "A1:"}) EXPECT_TRUE(Url::has_scheme(yes)) << yes;
  for (const char* no : {"", ":x", "1a:x", "a b:x", "index.html", "/a:b", "_a:b"})
    EXPECT_FALSE(Url::has_scheme(no)) << no;
}

TEST(PercentDecode, DecodesEscapesAndKeepsMalformedOnes) {
  struct Case {
    std::string in;
    std::string out;
  };
  const auto cases = std::to_array<Case>({
      {"", ""},
      {"plain", "plain"},
      {"%41%62%7e", "Ab~"},
      {"%zz%4", "%zz%4"},
      {"%%41", "%A"},
      {"a%00b", std::string("a\0b", 3)},
      {"%ff%FE", "\xff\xfe"},
      {"+", "+"},
      {"%", "%"},
      {"%4%41%", "%4A%"},
      {std::string("a\0%41", 5), std::string("a\0A", 3)},
  });
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace ostrel
