#pragma once
// Absolute URLs: one parse with GLib's GUri (RFC 3986, dot segments removed,
// the default port and an empty path normalised for http, https, ws and wss),
// the rules this program adds on top of it, and the forms its readers need:
// the canonical text, the parts the origin checks compare, the origin, and the
// form the updater requests.
#include <glib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"

namespace ostrel {

class Url {
 public:
  // Fails unless `text` is an absolute URL. Beyond GUri this refuses white
  // space and control characters (GUri's encoded mode would keep them), a
  // "\" in the authority of a special scheme (browsers end the authority
  // there, GUri does not, so the two would name different hosts), an empty
  // host for http and https, and a host-less path starting with "//", which
  // GUri cannot write back as text.
  [[nodiscard]] static Result<Url> parse(std::string_view text);
  // Resolves a relative reference against this URL (RFC 3986 section 5).
  [[nodiscard]] Result<Url> join(std::string_view relative) const;

  // Whether `text` starts with a scheme and ":": a letter, then letters,
  // digits, "+", "-" or ".". Reads nothing else.
  [[nodiscard]] static bool has_scheme(std::string_view text);
  // http, https, ws, wss, ftp and file: their hosts compare in lower case,
  // their default ports are dropped and their empty path is "/".
  [[nodiscard]] static bool is_special_scheme(std::string_view scheme);

  Url(const Url& other);
  Url& operator=(const Url& other);
  Url(Url&& other) noexcept;
  Url& operator=(Url&& other) noexcept;
  ~Url();

  // The canonical form GUri writes, e.g. "https://App.Example.com/": scheme in
  // lower case, the host as written, no default port.
  [[nodiscard]] std::string text() const;
  // The form a standard URL parser writes: lower-case host, IPv6 literals in
  // brackets in canonical form, no default port, the path "/" when empty,
  // and in the path every control character, space, '"', '<', '>', '`', '{',
  // '}' and non-ASCII byte percent-encoded (in the query only controls,
  // space, '"', '\'', '<', '>' and non-ASCII bytes; in the fragment, which is
  // left out when empty, controls, space, '"', '<', '>', '`' and non-ASCII
  // bytes).
  [[nodiscard]] std::string web_text() const;
  // "scheme://host[:port]" with the host as written and a port other than
  // the default; "scheme://" for a URL without a host.
  [[nodiscard]] std::string origin() const;

  // Lower case.
  [[nodiscard]] std::string_view scheme() const;
  [[nodiscard]] bool is_special() const { return is_special_scheme(scheme()); }
  // Percent-decoded, in lower case for the special schemes (other schemes
  // keep the case, as browsers keep it), IPv6 literals without brackets in
  // canonical form; absent with no authority or an empty host.
  [[nodiscard]] const std::optional<std::string>& host() const { return m_host; }
  // Absent when omitted or the scheme's default (80 for http and ws, 443 for
  // https and wss, 21 for ftp).
  [[nodiscard]] std::optional<std::uint16_t> port() const;
  // The port, else 80 for http and 443 for https, else -1.
  [[nodiscard]] int port_or_default() const;
  // Percent-encoded, no dot segments; "/" rather than empty for the special
  // schemes.
  [[nodiscard]] std::string_view path() const;
  [[nodiscard]] std::optional<std::string_view> query() const;
  [[nodiscard]] std::optional<std::string_view> fragment() const;
  [[nodiscard]] std::optional<std::string_view> userinfo() const;
  // "about:blank", "mailto:a@b": no authority and no leading "/".
  [[nodiscard]] bool opaque_path() const;

  friend bool operator==(const Url& a, const Url& b) { return a.text() == b.text(); }

 private:
  Url(GUri* uri, std::optional<std::string> host) : m_uri(uri), m_host(std::move(host)) {}

  GUri* m_uri;  // owned, immutable, shared between copies
  std::optional<std::string> m_host;
};

// 80 for http and ws, 443 for https and wss, 21 for ftp; nothing for other
// schemes.
[[nodiscard]] std::optional<std::uint16_t> default_port_of(std::string_view scheme);

// An IPv6 literal (without brackets) in the one form GInetAddress writes:
// "0:0::1" becomes "::1". Other text comes back in lower case.
[[nodiscard]] std::string canonical_ipv6(const std::string& host);

// Decodes %XX escapes into bytes ("%00" too); a "%" not followed by two hex
// digits stays as it is, and "+" is no space.
[[nodiscard]] std::string percent_decode(std::string_view text);

// Percent-encodes (upper-case hex) control characters, bytes from 0x7f up and
// every byte in `specials`.
[[nodiscard]] std::string percent_encode(std::string_view text, std::string_view specials);

}  // namespace ostrel
