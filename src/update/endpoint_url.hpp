#pragma once
// Endpoint and artifact URLs: parsing, the serialised form the placeholders
// are expanded in, and the expansion itself.
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/url.hpp"

namespace ostrel::update {

// Reads an endpoint or artifact URL: an absolute URL with a host. A space is
// taken in the path (written "%20") and in the query (written "+"), as
// endpoint texts have always allowed; the URL's web_text() is the form that
// is requested and that placeholders are expanded in.
[[nodiscard]] Result<Url> parse_release_url(std::string_view text);

struct PlaceholderValues {
  std::string current_version;  // canonical form; encoded by expand_placeholders
  std::string target;           // "linux"
  std::string arch;             // "x86_64"
  std::string bundle_type;      // "appimage", ..., or "unknown"
};

// The running version as it goes into a URL: control characters, '+' and
// non-ASCII bytes percent-encoded (1.2.3+build becomes 1.2.3%2Bbuild).
[[nodiscard]] std::string encode_version(std::string_view version);

// Replaces every occurrence, in this order, of the percent-encoded spellings
// %7B%7Bcurrent_version%7D%7D, %7B%7Btarget%7D%7D, %7B%7Barch%7D%7D,
// %7B%7Bbundle_type%7D%7D, then the plain {{current_version}}, {{target}},
// {{arch}} and {{bundle_type}}.
[[nodiscard]] std::string expand_placeholders(std::string url, const PlaceholderValues& values);

}  // namespace ostrel::update
