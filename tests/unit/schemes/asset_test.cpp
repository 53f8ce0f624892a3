/*
 * Checks how a request URI becomes an asset path, which names are tried for it, and what answer
 * the page receives. The tests build up in that order: asset_path alone, then asset_answer with
 * lookups that find nothing or only chosen names, and last asset_handler, which delivers such an
 * answer through a responder. A missing asset is answered with status 500 and a plain text that
 * names the path. Both kinds of answer carry the given origin in the Access-Control-Allow-Origin
 * header.
 */
#include "schemes/asset.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace ostrel::schemes {
namespace {

std::string text_of(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

TEST(AssetPath, FollowsThePathRule) {
  struct Case {
    const char* uri;
    const char* path;
  };
  // Query and fragment go first, then one slash at each end, and only then are the escapes
  // decoded. So "/docs//" keeps a slash as "docs/", and "/%2Fabs" keeps the decoded one as "/abs".
  // An empty remainder becomes "index.html", and an incomplete escape as in "100%" stays as it is.
  const auto cases = std::to_array<Case>({
      {"shell://localhost", "index.html"},
      {"shell://localhost/", "index.html"},
      {"shell://localhost//", "index.html"},
      {"shell://localhost/index.html", "index.html"},
      {"shell://localhost/app.js", "app.js"},
      {"shell://localhost/docs/", "docs"},
      {"shell://localhost/docs//", "docs/"},
      {"shell://localhost/assets/img/logo.png", "assets/img/logo.png"},
      {"shell://localhost/my%20file.txt", "my file.txt"},
      {"shell://localhost/caf%C3%A9/", "caf\xC3\xA9"},
      {"shell://localhost/a%2Fb", "a/b"},
      {"shell://localhost/%2Fabs", "/abs"},
      {"shell://localhost/page?x=1&y=/", "page"},
      {"shell://localhost/page#top", "page"},
      {"shell://localhost/dir/?q#f", "dir"},
      {"shell://localhost/?only=query", "index.html"},
      {"shell://localhost/a#frag?notquery", "a"},
      {"shell://localhost/100%", "100%"},
  });
  for (const auto& c : cases) EXPECT_EQ(asset_path(c.uri), c.path) << c.uri;
}

TEST(AssetAnswer, EmptyTableAnswers500WithThePath) {
  const std::string origin = "https://app.example.com";
  for (const auto* lookup_kind : {"no lookup", "empty table"}) {
    // A default-constructed lookup has nothing to call; it must be answered like a table that
    // finds nothing.
    AssetLookup lookup;
    if (std::string(lookup_kind) == "empty table")
      lookup = [](std::string_view) { return std::optional<AssetContent>{}; };
    const auto answer = asset_answer(lookup, "shell://localhost/", origin);
    EXPECT_EQ(answer.status, 500) << lookup_kind;
    EXPECT_EQ(answer.headers, (Headers{{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", origin}}));
    EXPECT_EQ(text_of(answer.body), "asset not found: index.html");
  }
  // The message shows the decoded path without the query, not the URI as it was requested.
  EXPECT_EQ(text_of(asset_answer({}, "shell://localhost/a%20b/?x", origin).body), "asset not found: a b");
}

TEST(AssetAnswer, LooksUpPathThenHtmlThenIndexThenRootIndex) {
  struct Case {
    std::vector<std::string> table;
    std::string served;  // empty: nothing found
  };
  // Each row takes away the name that the row before it was served from, so every fallback gets
  // its turn.
  const auto cases = std::to_array<Case>({
      {{"docs", "docs.html", "docs/index.html", "index.html"}, "docs"},
      {{"docs.html", "docs/index.html", "index.html"}, "docs.html"},
      {{"docs/index.html", "index.html"}, "docs/index.html"},
      {{"index.html"}, "index.html"},
      {{"other.html"}, ""},
  });
  for (const auto& c : cases) {
    std::vector<std::string> asked;
    // Records each name it is asked for, so that the order of the attempts can be checked as well
    // as the result.
    const AssetLookup lookup = [&](std::string_view path) -> std::optional<AssetContent> {
      asked.emplace_back(path);
      for (const auto& entry : c.table) {
        if (entry == path) return AssetContent{to_bytes("<" + entry + ">"), "text/html"};
      }
      return std::nullopt;
    };
    const auto answer = asset_answer(lookup, "shell://localhost/docs/", "shell://localhost");
    if (c.served.empty()) {
      EXPECT_EQ(answer.status, 500);
      // When nothing is found, all four candidates have been asked, each once and in this order.
      EXPECT_EQ(asked, (std::vector<std::string>{"docs", "docs.html", "docs/index.html", "index.html"}));
      continue;
    }
    EXPECT_EQ(answer.status, 200) << c.served;
    EXPECT_EQ(text_of(answer.body), "<" + c.served + ">");
    // The last name asked is the one served, so the search ends at the first hit.
    EXPECT_EQ(asked.back(), c.served);
    EXPECT_EQ(answer.headers,
              (Headers{{"Content-Type", "text/html"}, {"Access-Control-Allow-Origin", "shell://localhost"}}));
  }
}

TEST(AssetHandler, AnswersThroughTheResponder) {
  const auto handler = asset_handler({}, "https://app.example.com");
  std::vector<Answer> answers;
  // The callback stores into a local vector that is read right afterwards, so the handler has to
  // answer before it returns.
  handler("main", Request{"GET", "shell://localhost/x/", {}, {}, "main"},
          Responder::with_callback([&](Answer a) { answers.push_back(std::move(a)); }));
  // Exactly one answer is expected, and the assertion also guards the index accesses below.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 500);
  EXPECT_EQ(text_of(answers[0].body), "asset not found: x");
  // The header was written as "Access-Control-Allow-Origin"; the lower-case name finds it because
  // header names are compared without case.
  EXPECT_EQ(find_header(answers[0].headers, "access-control-allow-origin"), "https://app.example.com");
}

}  // namespace
}  // namespace ostrel::schemes
