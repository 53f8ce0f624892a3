#include "schemes/request.hpp"

#include <algorithm>

#include "core/url.hpp"

namespace ostrel::schemes {
namespace {

[[nodiscard]] char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

[[nodiscard]] bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
[[nodiscard]] bool is_digit(char c) { return c >= '0' && c <= '9'; }

// tchar of RFC 9110: the characters of methods and header names.
[[nodiscard]] bool is_token_char(char c) {
  return is_alpha(c) || is_digit(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

[[nodiscard]] bool is_token(std::string_view text) { return !text.empty() && std::ranges::all_of(text, is_token_char); }

[[nodiscard]] bool is_visible_ascii(char c) { return c > 0x20 && c < 0x7f; }

// field-value: any byte but control characters (tab allowed) and DEL.
[[nodiscard]] bool is_field_value(std::string_view value) {
  return std::ranges::all_of(value, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte != 0x7f);
  });
}

}  // namespace

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  const auto same = [name](const auto& header) {
    return std::ranges::equal(header.first, name, [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
  };
  const auto it = std::ranges::find_if(headers, same);
  if (it == headers.end()) return std::nullopt;
  return std::string_view(it->second);
}

bool is_valid_request(std::string_view method, std::string_view uri, const Headers& headers) {
  // The URI: scheme ":" and visible ASCII only (WebKitGTK hands over encoded
  // URIs, so a space or a control character means the URI is broken).
  return is_token(method) && Url::has_scheme(uri) && std::ranges::all_of(uri, is_visible_ascii) &&
         std::ranges::all_of(
             headers, [](const auto& header) { return is_token(header.first) && is_field_value(header.second); });
}

std::vector<std::uint8_t> to_bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace ostrel::schemes
