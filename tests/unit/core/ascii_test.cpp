/*
 * Checks the ASCII character classes, hex values, lower-casing and case-blind comparison, and the
 * HTTP token rule. The tests of single characters run through all 256 byte values and work out the
 * expected answer from literals, so bytes outside ASCII are covered as well. Whole strings are
 * tested with short tables of rows.
 */
#include "core/ascii.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace ostrel {
namespace {

// Every byte against every class: each row lists the bytes of one class, and
// a byte that no row names belongs to none.
TEST(Ascii, EachClassHoldsExactlyItsBytes) {
  struct Class {
    const char* what;
    bool (*holds)(char);
    std::string bytes;
  };
  std::string visible;
  // Runs from 0x21 to 0x7E, which leaves out the space and the control characters; the blank class
  // below adds space and tab to this.
  for (int c = '!'; c <= '~'; ++c) visible += static_cast<char>(c);
  const auto classes = std::to_array<Class>({
      {"upper", ascii::is_upper, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {"alpha", ascii::is_alpha, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"},
      {"digit", ascii::is_digit, "0123456789"},
      {"alnum", ascii::is_alnum, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"},
      {"hex digit", ascii::is_hex_digit, "0123456789ABCDEFabcdef"},
      {"lower-case hex digit", ascii::is_lower_hex_digit, "0123456789abcdef"},
      {"visible", ascii::is_visible, visible},
      {"visible or blank", ascii::is_visible_or_blank, visible + " \t"},
      {"token", http::is_token_char, "!#$%&'*+-.^_`|~0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"},
  });
  for (const auto& k : classes) {
    SCOPED_TRACE(k.what);
    for (int byte = 0; byte < 256; ++byte) {
      // Where char is signed, bytes from 128 up become negative here, so the predicates must cope
      // with negative values too.
      const char c = static_cast<char>(byte);
      // The literals became std::string without their terminator, so byte 0 is found in no row and
      // must be refused by each class.
      EXPECT_EQ(k.holds(c), k.bytes.find(c) != std::string::npos) << "byte " << byte;
    }
  }
}

TEST(Ascii, HexDigitsHaveTheirValues) {
  const std::string_view digits = "0123456789abcdef";
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    const auto at = digits.find(ascii::lower(c));
    // The position in the digit string is the value: 'B' is lowered to 'b' and found at 11, while
    // 'g' is not found and must give -1.
    EXPECT_EQ(ascii::hex_value(c), at == std::string_view::npos ? -1 : static_cast<int>(at)) << "byte " << byte;
  }
}

TEST(Ascii, LowersOnlyTheCapitalLetters) {
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    // Capitals and small letters lie 32 apart: 'A' is 65 and 'a' is 97.
    const char expected = (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte + 32) : c;
    EXPECT_EQ(ascii::lower(c), expected) << "byte " << byte;
  }
  // A multi-byte character and a Latin-1 capital stay as they are.
  EXPECT_EQ(ascii::lower(std::string_view("Content-TYPE: \xC3\x89t\xC9 I")), "content-type: \xC3\x89t\xC9 i");
}

TEST(Ascii, ComparesIgnoringCaseByteForByte) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const auto cases = std::to_array<Case>({
      {"Content-Type", "content-type", true},
      {"", "", true},
      {"X-Ostrel", "x-ostrel ", false},  // lengths differ
      {"\xC3\x89", "\xC3\xA9", false},   // É and é are not ASCII
      {"[", "{", false},                 // 0x5B and 0x7B differ by 32 but are no letters
      {"@", "`", false},
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(ascii::equal_ignoring_case(c.a, c.b), c.equal);
    // Asked again with the arguments swapped, since the answer must not depend on their order.
    EXPECT_EQ(ascii::equal_ignoring_case(c.b, c.a), c.equal);
  }
}

// The whole text has to consist of token characters, so one space, colon or slash spoils it. Empty
// text contains no bad character but still fails, because at least one is required.
TEST(Http, ATokenIsOneOrMoreTokenCharacters) {
  struct Case {
    const char* text;
    bool token;
  };
  const auto cases = std::to_array<Case>({
      {"POST", true},
      {"x-ostrel-key", true},
      {"!#$%&'*+-.^_`|~", true},
      {"", false},
      {"a b", false},
      {"a:b", false},
      {"a/b", false},
      {"\"a\"", false},
      {"caf\xC3\xA9", false},
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(http::is_token(c.text), c.token);
  }
}

}  // namespace
}  // namespace ostrel
