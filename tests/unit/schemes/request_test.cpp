/*
 * Checks header lookup and request validation with fixed inputs. Lookup has to tell a header with
 * an empty value from one that is absent. Validation runs over a table whose rejected rows each
 * break one part, so a wrong verdict points at a single rule.
 */
#include "schemes/request.hpp"

#include <gtest/gtest.h>

#include <array>

namespace ostrel::schemes {
namespace {

TEST(FindHeader, MatchesNameWithoutCaseAndTakesTheFirst) {
  const Headers headers{{"content-type", "a/b"}, {"X-Two", "1"}, {"CONTENT-TYPE", "c/d"}, {"X-Empty", ""}};
  // Two entries match without case; the earlier one wins, giving "a/b" and not "c/d".
  EXPECT_EQ(find_header(headers, "Content-Type"), "a/b");
  EXPECT_EQ(find_header(headers, "x-two"), "1");
  EXPECT_EQ(find_header(headers, "X-Empty"), "");
  // A prefix of "X-Two" is no match: the whole name must be equal.
  EXPECT_EQ(find_header(headers, "X-Tw"), std::nullopt);
  EXPECT_EQ(find_header({}, "X-Two"), std::nullopt);
}

TEST(IsValidRequest, AcceptsWellFormedAndRejectsBrokenParts) {
  struct Case {
    const char* what;
    std::string method;
    std::string uri;
    Headers headers;
    bool valid;
  };
  const std::string uri = "ipc://localhost/plugin%3Awindow%7Ctitle";
  // A tab and bytes above 0x7F are accepted in header values, while CR, LF, NUL and DEL are not.
  // The NUL row passes a length of 3, since a plain literal would end at the NUL.
  const auto cases = std::to_array<Case>({
      {"plain POST", "POST", uri, {{"Content-Type", "application/json"}, {"Shell-Callback", "12"}}, true},
      {"custom method token", "M-SEARCH", uri, {}, true},
      {"value with tab, space and UTF-8", "GET", uri, {{"X-A", "a\tb c \xC3\xA9"}}, true},
      {"empty value", "GET", uri, {{"X-A", ""}}, true},
      {"query and fragment", "GET", "shell://localhost/a?b=c#d", {}, true},
      {"empty method", "", uri, {}, false},
      {"method with space", "PO ST", uri, {}, false},
      {"method with colon", "GET:", uri, {}, false},
      {"relative URI", "GET", "/plugin", {}, false},
      {"empty URI", "GET", "", {}, false},
      {"URI with space", "GET", "ipc://localhost/a b", {}, false},
      {"URI with control character", "GET", "ipc://localhost/a\x01", {}, false},
      {"scheme starting with a digit", "GET", "1pc://localhost/", {}, false},
      {"empty header name", "GET", uri, {{"", "x"}}, false},
      {"header name with space", "GET", uri, {{"X A", "x"}}, false},
      {"header name with colon", "GET", uri, {{"X:A", "x"}}, false},
      {"header value with newline", "GET", uri, {{"X-A", "a\r\nX-B: b"}}, false},
      {"header value with NUL", "GET", uri, {{"X-A", std::string("a\0b", 3)}}, false},
      {"header value with DEL", "GET", uri, {{"X-A", "a\x7f"}}, false},
  });
  // EXPECT lets the remaining rows run after a failure, and what names the failing one.
  for (const auto& c : cases) EXPECT_EQ(is_valid_request(c.method, c.uri, c.headers), c.valid) << c.what;
}

}  // namespace
}  // namespace ostrel::schemes
