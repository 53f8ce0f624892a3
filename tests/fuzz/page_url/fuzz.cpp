// Page URLs as the permission check meets them: the URL type, the local or
// remote classification and URL patterns. A page counts as local only when
// its text, user information aside, really starts with the shell's own
// address or the application's origin, so look-alike hosts, hosts hidden
// behind user information or other ports never pass.
#include <glib.h>

#include <array>
#include <charconv>
#include <string>

#include "core/ascii.hpp"
#include "core/url.hpp"
#include "permissions/permissions_origin.hpp"
#include "permissions/url_pattern.hpp"
#include "support/fuzz_input.hpp"

using namespace ostrel;

namespace {

constexpr std::string_view k_app_url = "https://app.example.com/";

// After the origin's text, what may follow for the same origin: nothing, a
// path, a query, a fragment, or a port that is `port` (or any when -1).
bool ends_origin(std::string_view rest, int port) {
  if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') return true;
  if (rest.front() != ':') return false;
  rest.remove_prefix(1);
  const auto end = rest.find_first_of("/?#");
  const auto digits = rest.substr(0, end);
  if (digits.empty()) return true;  // "host:" is the default port
  if (port == -1) return digits.find_first_not_of("0123456789") == std::string_view::npos;
  long value = 0;
  const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return ec == std::errc() && p == digits.data() + digits.size() && value == port;
}

// Schemes whose URLs also end their authority at a backslash.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// The URL's text without user information ("user:pass@" before the host),
// which names no origin. A backslash ends the authority only in a special
// scheme's URL: in "shell://a\@localhost/" the host is localhost.
std::string without_userinfo(std::string_view url) {
  std::string text = ascii::lower(url);
  const auto scheme_end = text.find("://");
  if (scheme_end == std::string::npos) return text;
  const auto host_at = scheme_end + 3;
  const auto delimiters = is_special_scheme(std::string_view(text).substr(0, scheme_end)) ? "/?#\\" : "/?#";
  const auto authority_end = text.find_first_of(delimiters, host_at);
  const auto at = text.rfind('@', authority_end == std::string::npos ? std::string::npos : authority_end - 1);
  if (at != std::string::npos && at >= host_at) text.erase(host_at, at + 1 - host_at);
  return text;
}

bool starts_with_origin(std::string_view url, std::string_view origin, int port) {
  const std::string text = without_userinfo(url);
  return text.starts_with(origin) && ends_origin(std::string_view(text).substr(origin.size()), port);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto url = fuzz::as_text(data, size);
  const auto parts = Url::parse(url);
  if (parts) {
    // Every form can be written. (The canonical text need not read back: a
    // host such as "a%20b" is written decoded, with its space.)
    (void)parts->text();
    (void)parts->web_text();
    (void)parts->origin();
  }

  const auto origin = permissions::classify_origin(url, k_app_url, {});
  if (origin.is_local()) {
    OSTREL_FUZZ_CHECK(parts.has_value());
    OSTREL_FUZZ_CHECK(starts_with_origin(url, "shell://localhost", -1) ||
                      starts_with_origin(url, "https://app.example.com", 443));
  }

  static const std::array k_patterns{
      permissions::UrlPattern::parse("https://*.example.com/*").value(),
      permissions::UrlPattern::parse("http://localhost:*/*").value(),
  };
  if (k_patterns[0].matches(url)) {
    OSTREL_FUZZ_CHECK(parts && parts->scheme() == "https" && parts->host());
    OSTREL_FUZZ_CHECK(ascii::lower(*parts->host()).ends_with(".example.com"));
  }
  if (k_patterns[1].matches(url))
    OSTREL_FUZZ_CHECK(parts && parts->host() && ascii::lower(*parts->host()) == "localhost");

  // The input as a pattern too: patterns come from the build's permission
  // data, but a bad one must fail, not crash.
  if (auto pattern = permissions::UrlPattern::parse(url)) (void)pattern->matches("https://app.example.com/a?b#c");
  return 0;
}
