/*
 * Checks the Z85 codec against a known vector, bad input and random round trips, and then the
 * random name generator. Z85 turns four bytes into five characters, so 16 random bytes give a key
 * of 20.
 */
#include "core/z85.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>

#include "core/random.hpp"

namespace ostrel {
namespace {

TEST(Z85, EncodesTheReferenceVector) {
  // The test vector of ZeroMQ RFC 32.
  const std::array<std::uint8_t, 8> bytes{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85::encode(bytes).value(), "HelloWorld");
  EXPECT_EQ(z85::decode("HelloWorld").value(), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

TEST(Z85, RejectsMisalignedInput) {
  const std::array<std::uint8_t, 3> three{1, 2, 3};
  EXPECT_FALSE(z85::encode(three).has_value());
  EXPECT_FALSE(z85::decode("abcd").has_value());
  // Five characters long, so the length is right and only the alphabet can refuse it.
  EXPECT_FALSE(z85::decode("abc\"d").has_value());  // '"' is not in the alphabet
  // '%' is digit 82, so five of them make 4331409002, which does not fit in 32 bits.
  EXPECT_FALSE(z85::decode("%%%%%").has_value());   // above 2^32 - 1
}

TEST(Z85, SixteenRandomBytesMakeATwentyCharacterKeyThatRoundTrips) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    std::array<std::uint8_t, 16> bytes{};
    ASSERT_TRUE(fill_random(bytes).has_value());
    auto key = z85::encode(bytes);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->size(), 20u);
    EXPECT_EQ(z85::decode(*key).value(), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    seen.insert(*key);
  }
  EXPECT_EQ(seen.size(), 64u) << "64 draws of 128 bits repeated a key";
}

TEST(Random, AlphanumericNamesHaveTheRequestedLengthAndAlphabet) {
  for (std::size_t n : {0u, 1u, 6u, 100u}) {
    auto s = random_alphanumeric(n);
    EXPECT_EQ(s.size(), n);
    // isalnum is undefined for negative values, which a plain char may have.
    for (char c : s) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
  }
}

}  // namespace
}  // namespace ostrel
