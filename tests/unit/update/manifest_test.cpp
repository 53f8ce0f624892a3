// Release manifest decoding, the RFC 3339 check and the platform choice.
#include "update/manifest.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "update/errors.hpp"

namespace {

using namespace ostrel;
using namespace ostrel::update;
using nlohmann::json;

// Feeds JSON documents to decode_manifest and checks the resulting ReleaseManifest or the error,
// then tests is_rfc3339 and the choice of a download. Documents pass through json::parse first,
// which throws on malformed text, so the inputs here are well-formed JSON and the errors under
// test come from decoding. The platform tests continue the chain: a decoded manifest goes to
// choose_platform together with the list from platform_candidates, and the order of that list
// decides.
UpdateResult<ReleaseManifest> decode(std::string_view text) { return decode_manifest(json::parse(text)); }

TEST(Manifest, DecodesTheStaticForm) {
  // The presence of platforms selects the static form. That is why a top-level url that is no URL
  // does not fail the decode, and unknown keys are passed over too. The version loses its "v",
  // while pub_date is kept as the text that was given.
  auto m = decode(R"({"version": "v1.28.0", "notes": "n", "pub_date": "2026-01-02T03:04:05Z",
      "platforms": {"linux-x86_64": {"url": "https://r.example/a.AppImage", "signature": "s"}},
      "url": "not a url at all", "unknown": [1, 2]})");
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->version.to_string(), "1.28.0");
  EXPECT_EQ(m->notes, "n");
  EXPECT_EQ(m->pub_date, "2026-01-02T03:04:05Z");
  ASSERT_TRUE(m->platforms);
  EXPECT_EQ(m->platforms->at("linux-x86_64").url, "https://r.example/a.AppImage");
  // The top-level url is ignored in the static form.
  EXPECT_FALSE(m->url);
}

TEST(Manifest, DecodesTheArrayFormByPosition) {
  // Counting from 0, the version is at index 0, platforms at 3, url at 4 and signature at 5. A
  // null fills a place without setting it.
  auto m = decode(R"(["1.2.3", null, null, null, "https://r.example/x", "sig"])");
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->version.to_string(), "1.2.3");
  EXPECT_FALSE(m->platforms);
  EXPECT_EQ(m->url, "https://r.example/x");
  EXPECT_EQ(m->signature, "sig");

  // Places missing at the end count as absent. With neither platforms nor url the error is the
  // same as for an object that lacks them.
  auto short_array = decode(R"(["1.2.3"])");
  ASSERT_FALSE(short_array);
  EXPECT_EQ(short_array.error().message, text::k_url_not_set);
  // Six places exist, and a seventh element makes the decode fail.
  EXPECT_FALSE(decode(R"(["1.2.3", null, null, {}, null, null, "extra"])"));
}

TEST(Manifest, NameIsAnAliasOfVersionButNotBesideIt) {
  auto named = decode(R"({"name": "vv2.0.0", "platforms": {}})");
  ASSERT_TRUE(named) << named.error().message;
  EXPECT_EQ(named->version.to_string(), "2.0.0");  // every leading "v" removed
  // Giving both names is an error even when the values agree.
  EXPECT_FALSE(decode(R"({"name": "2.0.0", "version": "2.0.0", "platforms": {}})"));
}

TEST(Manifest, ARepeatedKeyKeepsItsLastValue) {
  // A parsed JSON object holds a key once, so the repetition is already settled in json::parse and
  // decode_manifest sees 1.5.0 alone.
  auto m = decode(R"({"version": "1.0.0", "version": "1.5.0", "platforms": {}})");
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->version.to_string(), "1.5.0");
}

TEST(Manifest, NullCountsAsAbsent) {
  // A null platforms must not select the static form: the manifest falls back to the top-level url
  // and signature, which are therefore needed here.
  auto m = decode(R"({"version": "1.0.0", "notes": null, "pub_date": null, "platforms": null,
      "url": "https://r.example/x", "signature": "s"})");
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_FALSE(m->notes);
  EXPECT_FALSE(m->pub_date);
  EXPECT_FALSE(m->platforms);
  EXPECT_EQ(m->url, "https://r.example/x");
}

TEST(Manifest, InvalidDocuments) {
  struct Case {
    const char* document;
    const char* expected;  // exact text, or "" when only the kind is fixed
  };
  // With neither platforms, url nor signature the message names url, so url is checked before
  // signature. A null url gives the same message as a missing one. An entry inside platforms needs
  // both of its fields and must be an object, and a bad optional field, such as numeric notes or a
  // date without a time, fails the whole document.
  const std::vector<Case> cases{
      {R"({"platforms": {}})", "missing field `version`"},
      {R"({"version": 1, "platforms": {}})", ""},
      {R"({"version": "1.2", "platforms": {}})", ""},
      {R"({"version": "1.2.3"})", "the `url` field was not set on the updater response"},
      {R"({"version": "1.2.3", "url": null, "signature": "s"})", "the `url` field was not set on the updater response"},
      {R"({"version": "1.2.3", "url": "https://r.example/x"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version": "1.2.3", "url": "relative/path", "signature": "s"})", ""},
      {R"({"version": "1.2.3", "notes": 5, "platforms": {}})", ""},
      {R"({"version": "1.2.3", "pub_date": "2026-01-02", "platforms": {}})", ""},
      {R"({"version": "1.2.3", "platforms": []})", ""},
      {R"({"version": "1.2.3", "platforms": {"linux-x86_64": {"url": "https://r.example/x"}}})", ""},
      {R"({"version": "1.2.3", "platforms": {"linux-x86_64": {"signature": "s"}}})", ""},
      {R"({"version": "1.2.3", "platforms": {"linux-x86_64": "https://r.example/x"}})", ""},
      {R"("1.2.3")", ""},
      {R"(42)", ""},
  };
  for (const auto& c : cases) {
    auto m = decode(c.document);
    // Stops at the first document that is accepted, since error() below needs a failed result.
    ASSERT_FALSE(m) << c.document;
    EXPECT_EQ(m.error().kind, Failure::BadManifest) << c.document;
    if (*c.expected) {
      EXPECT_EQ(m.error().message, c.expected) << c.document;
    }
  }
}

TEST(Rfc3339, StrictDateTimes) {
  // The accepted edges: lower-case t and z, nine fractional digits, 29 February in the leap year
  // 2024, second 60, the offset -00:00 and the largest offset, 23:59. Second 60 passes on its
  // range alone, without regard to whether a leap second took place at that time.
  for (const char* good : {"2026-01-02T03:04:05Z", "2026-01-02t03:04:05z", "2026-01-02T03:04:05.123456789+05:30",
                           "2024-02-29T23:59:60-00:00", "1999-12-31T23:59:59+23:59"}) {
    EXPECT_TRUE(is_rfc3339(good)) << good;
  }
  // Each text departs from the format in one way. Some break the shape: a space for the T, a
  // one-digit month, a point without digits, an offset without colon or minutes, or characters
  // before or after. Others have the right shape but a value out of range, such as 29 February in
  // 2026, which is no leap year, 31 April, hour 24 or second 61.
  for (const char* bad : {"2026-01-02",
                          "2026-01-02T03:04:05",
                          "2026-01-02 03:04:05Z",
                          "2026-01-02T03:04Z",
                          "2026-1-02T03:04:05Z",
                          "2026-13-02T03:04:05Z",
                          "2026-02-29T03:04:05Z",
                          "2026-04-31T03:04:05Z",
                          "2026-01-02T24:00:00Z",
                          "2026-01-02T03:60:00Z",
                          "2026-01-02T03:04:61Z",
                          "2026-01-02T03:04:05.Z",
                          "2026-01-02T03:04:05+0530",
                          "2026-01-02T03:04:05+05",
                          "2026-01-02T03:04:05+24:00",
                          "2026-01-02T03:04:05Z ",
                          " 2026-01-02T03:04:05Z",
                          "2026-01-02T03:04:05UTC",
                          "20260102T030405Z",
                          "",
                          "2026-01-02T03:04:05+05:30x"}) {
    EXPECT_FALSE(is_rfc3339(bad)) << bad;
  }
}

TEST(Platforms, CandidatesFollowTheBundleType) {
  // The specific key comes before the generic one, because choose_platform takes the first that it
  // finds. With an unknown bundle type the generic key is the sole candidate.
  EXPECT_EQ(platform_candidates(BundleType::AppImage),
            (std::vector<std::string>{"linux-x86_64-appimage", "linux-x86_64"}));
  EXPECT_EQ(platform_candidates(BundleType::Deb), (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
  EXPECT_EQ(platform_candidates(std::nullopt), (std::vector<std::string>{"linux-x86_64"}));
}

TEST(Platforms, ChoosesTheFirstCandidatePresent) {
  const auto candidates = platform_candidates(BundleType::AppImage);
  // The generic entry stands first in the document, yet the AppImage entry must win: the order of
  // the candidates counts, not that of the manifest.
  auto both = decode(R"({"version": "1.0.0", "platforms": {
      "linux-x86_64": {"url": "https://r.example/generic", "signature": "g"},
      "linux-x86_64-appimage": {"url": "https://r.example/appimage", "signature": "a"}}})");
  ASSERT_TRUE(both);
  auto chosen = choose_platform(*both, candidates);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->url, "https://r.example/appimage");

  // With the specific entry absent the second candidate is used.
  auto generic = decode(R"({"version": "1.0.0", "platforms": {
      "linux-x86_64": {"url": "https://r.example/generic", "signature": "g"}}})");
  ASSERT_TRUE(generic);
  chosen = choose_platform(*generic, candidates);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->signature, "g");

  // Without platforms there is nothing to look up, and the top-level url and signature are
  // returned whatever the candidates are.
  auto single = decode(R"({"version": "1.0.0", "url": "https://r.example/one", "signature": "o"})");
  ASSERT_TRUE(single);
  chosen = choose_platform(*single, candidates);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->url, "https://r.example/one");
}

TEST(Platforms, ListsTheCandidatesWhenNoneIsPresent) {
  // A manifest without an entry for this system still decodes; the lack shows up only when a
  // platform is chosen.
  auto m = decode(R"({"version": "1.0.0", "platforms": {
      "darwin-aarch64": {"url": "https://r.example/mac", "signature": "m"}}})");
  ASSERT_TRUE(m);
  auto chosen = choose_platform(*m, platform_candidates(BundleType::AppImage));
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error().kind, Failure::PlatformsMissing);
  // The message lists the candidates in the order in which they were tried, each in double quotes.
  EXPECT_EQ(chosen.error().message,
            "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` were "
            "found in the response `platforms` object");
}

}  // namespace
