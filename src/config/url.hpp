#pragma once
// Absolute URLs of the configuration, parsed once with GLib's GUri
// (RFC 3986; default ports and an empty path normalised for http and https).
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ostrel::config {

struct ParsedUrl {
  std::string text;    // canonical form, e.g. "https://app.ostrelapp.com/"
  std::string scheme;  // lower case
  std::optional<std::string> host;
  int port = -1;  // as given; for http and https the default port when none is given
  std::string path;

  // Fails unless `text` is an absolute URL.
  [[nodiscard]] static Result<ParsedUrl> parse(std::string_view text);
  // Resolves a relative reference against this URL (RFC 3986 section 5).
  [[nodiscard]] Result<ParsedUrl> join(std::string_view relative) const;
  // The port, else 80 for http and 443 for https, else -1.
  [[nodiscard]] int port_or_default() const;

  friend bool operator==(const ParsedUrl& a, const ParsedUrl& b) { return a.text == b.text; }
};

}  // namespace ostrel::config
