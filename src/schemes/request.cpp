#include "schemes/request.hpp"

#include <algorithm>

#include "core/ascii.hpp"
#include "core/url.hpp"

namespace ostrel::schemes {
namespace {

// field-value: any byte but control characters (tab allowed) and DEL.
[[nodiscard]] bool is_field_value(std::string_view value) {
  return std::ranges::all_of(value, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte != 0x7f);
  });
}

}  // namespace

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  const auto same = [name](const auto& header) { return ascii::equal_ignoring_case(header.first, name); };
  const auto it = std::ranges::find_if(headers, same);
  if (it == headers.end()) return std::nullopt;
  return std::string_view(it->second);
}

bool is_valid_request(std::string_view method, std::string_view uri, const Headers& headers) {
  // The URI: scheme ":" and visible ASCII only (WebKitGTK hands over encoded
  // URIs, so a space or a control character means the URI is broken).
  return http::is_token(method) && Url::has_scheme(uri) && std::ranges::all_of(uri, ascii::is_visible) &&
         std::ranges::all_of(
             headers, [](const auto& header) { return http::is_token(header.first) && is_field_value(header.second); });
}

std::vector<std::uint8_t> to_bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace ostrel::schemes
