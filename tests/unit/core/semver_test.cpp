/*
 * Pins down how version texts are parsed, printed and ordered. The tests for accepted texts go
 * through v, which reports a parse failure and carries on, while the rejection test calls
 * SemVer::parse itself to look at the error. Ordering is checked on neighbours in one ascending
 * table, and equality separately, because build metadata takes part in both.
 */
#include "core/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel {
namespace {

SemVer v(const char* text) {
  auto parsed = SemVer::parse(text);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot stand in a
  // function that returns a SemVer. After a failure the caller gets a default version.
  EXPECT_TRUE(parsed.has_value()) << text << ": " << (parsed ? "" : parsed.error().message);
  return parsed.value_or(SemVer{});
}

TEST(SemVer, ParsesAllPartsAndPrintsThemBack) {
  const auto parsed = v("1.27.10-rc.1.x-y+build.007.z");
  EXPECT_EQ(parsed.major, 1u);
  EXPECT_EQ(parsed.minor, 27u);
  EXPECT_EQ(parsed.patch, 10u);
  EXPECT_EQ(parsed.pre, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(parsed.build, (std::vector<std::string>{"build", "007", "z"}));
  EXPECT_EQ(parsed.to_string(), "1.27.10-rc.1.x-y+build.007.z");
  EXPECT_EQ(v("0.0.0").to_string(), "0.0.0");
  // 2^64 - 1 is the largest number a part can hold; the same text ending in 616 is among the
  // rejected ones below.
  EXPECT_EQ(v("18446744073709551615.0.0").major, 18446744073709551615u);
  EXPECT_EQ(v("1.0.0+exp.sha.5114f85").to_string(), "1.0.0+exp.sha.5114f85");
}

TEST(SemVer, RejectsMalformedTexts) {
  for (const char* text : {"",
                           "1",
                           "1.2",
                           "1.2.3.4",
                           "v1.2.3",
                           " 1.2.3",
                           "1.2.3 ",
                           "01.2.3",
                           "1.02.3",
                           "1.2.03",
                           "1.2.3-",
                           "1.2.3+",
                           "1.2.3-.a",
                           "1.2.3-a..b",
                           "1.2.3-a.",
                           "1.2.3+a..b",
                           "1.2.3-01",
                           "1.2.3-a_b",
                           "1.2.3+a b",
                           "1.-2.3",
                           "a.b.c",
                           "1..3",
                           "18446744073709551616.0.0",
                           "1.2.3-rc+",
                           "+1.2.3",
                           "1.2.x"}) {
    const auto parsed = SemVer::parse(text);
    EXPECT_FALSE(parsed.has_value()) << '"' << text << "\" was accepted";
    if (!parsed) {
      // The message must quote the refused text, so that a user can tell which version was wrong.
      EXPECT_NE(parsed.error().message.find(text), std::string::npos) << text;
    }
  }
}

TEST(SemVer, LeadingZerosAreFineInBuildMetadataAndHyphensInPreRelease) {
  EXPECT_EQ(v("1.2.3+001").build, (std::vector<std::string>{"001"}));
  // The first hyphen starts the pre-release and the second belongs to the identifier, which makes
  // "-1" a text and not a number.
  EXPECT_EQ(v("1.2.3--1").pre, (std::vector<std::string>{"-1"}));
  EXPECT_EQ(v("1.2.3-0").pre, (std::vector<std::string>{"0"}));
}

// Each row must be strictly below the next one.
TEST(SemVer, OrdersAscendingTable) {
  // Numeric identifiers compare by value, so 2 is below 10, even when they are too large for 64
  // bits, and they come before alphanumeric ones. A list that is a prefix of another is lower:
  // alpha is below alpha.1. A release follows its own pre-releases, and the same version with
  // build metadata follows the one without.
  const std::vector<const char*> ascending = {
      "0.9.99",      "1.0.0-0",       "1.0.0-1",          "1.0.0-2",    "1.0.0-10",     "1.0.0-99999999999999999999999",
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
      "1.0.0-rc.1",  "1.0.0-rc.2",    "1.0.0-rc.10",      "1.0.0",      "1.0.0+1",      "1.0.0+1.1",
      "1.0.0+2",     "1.0.0+10",      "1.0.0+a",          "1.0.0+b",    "1.27.1-beta",  "1.27.1",
      "1.27.1+1",    "1.27.1+2",      "1.27.2",           "1.27.10",    "1.28.0",       "2.0.0",
      "10.0.0"};
  // Written as i + 1 < size because size() - 1 would wrap around for an empty unsigned size.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    const auto lo = v(ascending[i]), hi = v(ascending[i + 1]);
    EXPECT_LT(lo, hi) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(hi, lo) << ascending[i + 1] << " > " << ascending[i];
    EXPECT_NE(lo, hi);
  }
}

TEST(SemVer, EqualOnlyWhenIdentical) {
  EXPECT_EQ(v("1.27.1-rc.1+b.2"), v("1.27.1-rc.1+b.2"));
  EXPECT_EQ(v("1.27.1") <=> v("1.27.1"), std::strong_ordering::equal);
  // Same value, different text: still ordered, so the order stays total.
  EXPECT_NE(v("1.0.0+01"), v("1.0.0+1"));
  EXPECT_NE(v("1.0.0+01") <=> v("1.0.0+1"), std::strong_ordering::equal);
}

}  // namespace
}  // namespace ostrel
