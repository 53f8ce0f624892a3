#include "update/endpoint_url.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <array>
#include <optional>
#include <utility>

#include "core/owners.hpp"

namespace ostrel::update {

namespace {

using UrlPtr = CPtr<CURLU, curl_url_cleanup>;

struct CurlString {
  char* value = nullptr;
  CurlString() = default;
  CurlString(const CurlString&) = delete;
  CurlString& operator=(const CurlString&) = delete;
  ~CurlString() { curl_free(value); }
};

std::string percent_encode(std::string_view text, std::string_view specials) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f || specials.find(c) != std::string_view::npos) {
      out += fmt::format("%{:02X}", byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

Result<ParsedUrl> parse_url(std::string_view text) {
  UrlPtr url(curl_url());
  if (!url) return fail("out of memory while parsing a URL");
  const std::string input(text);
  // Unknown schemes parse too, so that the transport rule can name them.
  if (const auto rc = curl_url_set(url.get(), CURLUPART_URL, input.c_str(),
                                   CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE);
      rc != CURLUE_OK) {
    return fail(fmt::format("invalid URL \"{}\": {}", text, curl_url_strerror(rc)));
  }
  const auto part = [&url](CURLUPart which, unsigned flags = 0) -> std::optional<std::string> {
    CurlString value;
    if (curl_url_get(url.get(), which, &value.value, flags) != CURLUE_OK || !value.value) {
      return std::nullopt;
    }
    return std::string(value.value);
  };
  auto scheme = part(CURLUPART_SCHEME);
  auto host = part(CURLUPART_HOST);
  if (!scheme || !host || host->empty()) {
    return fail(fmt::format("invalid URL \"{}\": not an absolute URL with a host", text));
  }
  ParsedUrl parsed;
  parsed.scheme = ascii_lower(*scheme);
  std::string out = parsed.scheme + "://";
  if (auto user = part(CURLUPART_USER)) {
    out += *user;
    if (auto password = part(CURLUPART_PASSWORD)) out += ":" + *password;
    out += "@";
  }
  out += ascii_lower(*host);
  if (auto port = part(CURLUPART_PORT, CURLU_NO_DEFAULT_PORT)) out += ":" + *port;
  out += percent_encode(part(CURLUPART_PATH).value_or("/"), " \"<>`{}");
  if (auto query = part(CURLUPART_QUERY)) out += "?" + percent_encode(*query, " \"'<>");
  if (auto fragment = part(CURLUPART_FRAGMENT)) out += "#" + percent_encode(*fragment, " \"<>`");
  parsed.text = std::move(out);
  return parsed;
}

std::string encode_version(std::string_view version) { return percent_encode(version, "+"); }

std::string expand_placeholders(std::string url, const PlaceholderValues& values) {
  const std::string version = encode_version(values.current_version);
  const std::array<std::pair<std::string_view, std::string_view>, 8> replacements{{
      {"%7B%7Bcurrent_version%7D%7D", version},
      {"%7B%7Btarget%7D%7D", values.target},
      {"%7B%7Barch%7D%7D", values.arch},
      {"%7B%7Bbundle_type%7D%7D", values.bundle_type},
      {"{{current_version}}", version},
      {"{{target}}", values.target},
      {"{{arch}}", values.arch},
      {"{{bundle_type}}", values.bundle_type},
  }};
  for (const auto& [from, to] : replacements) replace_all(url, from, to);
  return url;
}

}  // namespace ostrel::update
