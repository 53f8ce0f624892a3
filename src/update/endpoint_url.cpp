/*
 * Prepares release URLs in two separate steps. Parsing first repairs spaces, then accepts only a
 * URL with a usable host; expansion is plain text substitution on a string and does not parse the
 * result again. Only the version is percent-encoded on its way in.
 */
#include "update/endpoint_url.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

namespace ostrel::update {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a value that contains its own placeholder
  // cannot loop forever.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Spaces after the authority: "%20" in the path, "+" in the query. Spaces
// elsewhere stay, and make the URL invalid.
std::string encode_spaces(std::string_view text) {
  const auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos || text.find(' ') == std::string_view::npos) return std::string(text);
  const auto path_at = std::min(text.find_first_of("/?#", scheme_end + 3), text.size());
  const auto fragment_at = std::min(text.find('#', path_at), text.size());
  std::string out(text.substr(0, path_at));
  bool in_query = false;
  for (const char c : text.substr(path_at, fragment_at - path_at)) {
    in_query = in_query || c == '?';
    if (c == ' ') {
      out += in_query ? "+" : "%20";
    } else {
      out += c;
    }
  }
  out += text.substr(fragment_at);
  return out;
}

}  // namespace

Result<Url> parse_release_url(std::string_view text) {
  auto url = Url::parse(encode_spaces(text));
  if (!url) return std::unexpected(url.error());
  // A host that decodes to white space ("a%20b") would be written with it.
  const auto bad_host_char = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; };
  // The host is tested after parsing; the message quotes the text as given, before its spaces were
  // encoded.
  if (!url->host() || std::ranges::any_of(*url->host(), bad_host_char))
    return fail(fmt::format("invalid URL \"{}\": not an absolute URL with a host", text));
  return url;
}

// Form decoding reads a bare '+' in a query as a space, hence the extra character.
std::string encode_version(std::string_view version) { return percent_encode(version, "+"); }

std::string expand_placeholders(std::string url, const PlaceholderValues& values) {
  const std::string version = encode_version(values.current_version);
  // The views point into `version` and `values`, which both outlive the loop. Matching is exact,
  // so "%7b" in lower case is left alone.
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
