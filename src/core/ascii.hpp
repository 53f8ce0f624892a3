#pragma once
// Character classes of ASCII and of HTTP's grammar. They look at bytes only,
// never at the process's locale (which GTK sets from the environment), so a
// header name or a URL host compares the same under every language.
#include <algorithm>
#include <string>
#include <string_view>

namespace ostrel::ascii {

[[nodiscard]] constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
[[nodiscard]] constexpr bool is_alpha(char c) { return is_upper(c) || (c >= 'a' && c <= 'z'); }
[[nodiscard]] constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
[[nodiscard]] constexpr bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }

// The value of a hexadecimal digit of either case, or -1 for any other byte.
[[nodiscard]] constexpr int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
[[nodiscard]] constexpr bool is_hex_digit(char c) { return hex_value(c) >= 0; }
[[nodiscard]] constexpr bool is_lower_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }

// 'A' to 'Z' become lower case; every other byte stays as it is.
[[nodiscard]] constexpr char lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

[[nodiscard]] inline std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](char c) { return lower(c); });
  return out;
}

[[nodiscard]] constexpr bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

// A visible character (VCHAR of RFC 5234): '!' to '~', so no space.
[[nodiscard]] constexpr bool is_visible(char c) { return c > 0x20 && c < 0x7f; }

// A visible character, a space or a tab: what an HTTP field value holds when
// it is plain ASCII text.
[[nodiscard]] constexpr bool is_visible_or_blank(char c) { return is_visible(c) || c == ' ' || c == '\t'; }

}  // namespace ostrel::ascii

namespace ostrel::http {

// tchar of RFC 9110: the characters of methods, header names and media types.
[[nodiscard]] constexpr bool is_token_char(char c) {
  return ascii::is_alpha(c) || ascii::is_digit(c) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// token of RFC 9110: one or more token characters.
[[nodiscard]] constexpr bool is_token(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, is_token_char);
}

}  // namespace ostrel::http
