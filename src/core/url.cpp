/*
 * Wraps a GLib GUri as an absolute URL and gives its parts and text forms, with percent coding and
 * IPv6 helpers. Url::parse applies the extra checks, works out the host once and hands the GUri to
 * the new Url; join resolves through GLib and then goes through parse again. Accessors for the
 * other parts read the GUri, while m_host holds the decoded host that web_text uses. origin and
 * text take the host from the GUri instead, so they keep its written case. Copies share one GUri
 * by reference count.
 */
#include "core/url.hpp"

#include <fmt/format.h>
#include <gio/gio.h>

#include <algorithm>
#include <utility>

#include "core/ascii.hpp"
#include "core/owners.hpp"

namespace ostrel {
namespace {

constexpr auto k_flags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE);

// The cast keeps bytes from 0x80 up out of the range; as signed chars they would be negative and
// count as control characters.
bool is_white_space_or_control(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }

// Whether the authority (after "//", up to the path, query or fragment) holds
// a backslash.
bool backslash_in_authority(std::string_view text) {
  const auto slashes = text.find("//");
  if (slashes == std::string_view::npos) return false;
  const auto authority = text.substr(slashes + 2);
  return authority.substr(0, authority.find_first_of("/?#")).find('\\') != std::string_view::npos;
}

std::optional<std::string> host_of(GUri* uri, bool special) {
  const char* raw = g_uri_get_host(uri);
  if (raw == nullptr || *raw == '\0') return std::nullopt;
  std::string host(raw);
  if (host.find(':') != std::string::npos) return canonical_ipv6(host);
  return special ? ascii::lower(host) : host;
}

std::optional<std::string_view> view_of(const char* text) {
  return text ? std::optional<std::string_view>(text) : std::nullopt;
}

// A "%" at `i` that starts no %XX escape.
bool is_stray_percent(std::string_view text, std::size_t i) {
  // The bound needs both digits inside the text: in "a%4" at 1, 1 + 2 is not below 3, so the "%"
  // is stray.
  return text[i] == '%' &&
         !(i + 2 < text.size() && ascii::is_hex_digit(text[i + 1]) && ascii::is_hex_digit(text[i + 2]));
}

}  // namespace

std::optional<std::uint16_t> default_port_of(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::string canonical_ipv6(const std::string& host) {
  auto address = GObjectPtr<GInetAddress>::adopt(g_inet_address_new_from_string(host.c_str()));
  if (!address) return ascii::lower(host);
  GCharPtr text(g_inet_address_to_string(address.get()));
  return text ? std::string(text.get()) : ascii::lower(host);
}

Result<Url> Url::parse(std::string_view text) {
  if (std::ranges::any_of(text, is_white_space_or_control))
    return fail(fmt::format("invalid URL \"{}\": white space or control character", text));
  // g_uri_parse needs a terminating NUL, which a string_view need not have. The check above has
  // refused embedded NULs, so no text is cut off.
  const std::string owned(text);
  GError* raw_error = nullptr;
  GUri* raw = g_uri_parse(owned.c_str(), k_flags, &raw_error);
  GErrorPtr error(raw_error);
  if (raw == nullptr) return fail(fmt::format("invalid URL \"{}\": {}", text, error ? error->message : "not a URL"));
  CPtr<GUri, g_uri_unref> uri(raw);
  const std::string_view scheme = g_uri_get_scheme(raw);
  const bool special = is_special_scheme(scheme);
  if (special && backslash_in_authority(text))
    return fail(fmt::format(R"(invalid URL "{}": a "\" in the authority)", text));
  // Dot segments can leave a host-less path that starts with "//" ("x:/.//y").
  if (g_uri_get_host(raw) == nullptr && std::string_view(g_uri_get_path(raw)).starts_with("//"))
    return fail(fmt::format(R"(invalid URL "{}": a path starting with "//" but no host)", text));
  auto host = host_of(raw, special);
  // GUri takes "https://" with an empty host; for web URLs that is no URL.
  if ((scheme == "http" || scheme == "https") && !host)
    return fail(fmt::format("invalid URL \"{}\": empty host", text));
  // release passes the reference to the Url, whose destructor drops it; on the error returns
  // above, the smart pointer drops it.
  return Url(uri.release(), std::move(host));
}

Result<Url> Url::join(std::string_view relative) const {
  const std::string owned(relative);
  GError* raw_error = nullptr;
  CPtr<GUri, g_uri_unref> joined(g_uri_parse_relative(m_uri, owned.c_str(), k_flags, &raw_error));
  GErrorPtr error(raw_error);
  if (!joined)
    return fail(
        fmt::format(R"(cannot join "{}" to "{}": {})", relative, text(), error ? error->message : "invalid reference"));
  // Written out and parsed again so that the result meets the extra rules of parse and gets its
  // own m_host.
  GCharPtr joined_text(g_uri_to_string(joined.get()));
  return parse(joined_text.get());
}

bool Url::has_scheme(std::string_view text) {
  const auto colon = text.find(':');
  // Testing for a colon at 0 first ensures that front() has a character to read.
  if (colon == std::string_view::npos || colon == 0 || !g_ascii_isalpha(text.front())) return false;
  return std::ranges::all_of(text.substr(0, colon),
                             [](char c) { return g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

bool Url::is_special_scheme(std::string_view scheme) { return default_port_of(scheme).has_value() || scheme == "file"; }

Url::Url(const Url& other) : m_uri(g_uri_ref(other.m_uri)), m_host(other.m_host) {}

Url& Url::operator=(const Url& other) {
  // The temporary takes its own reference, the move assignment swaps it in, and the temporary's
  // destructor then releases the old GUri.
  if (this != &other) *this = Url(other);
  return *this;
}

// Leaves `other` with a null GUri; the accessors need a non-null one, so it may then only be
// destroyed or assigned to.
Url::Url(Url&& other) noexcept : m_uri(std::exchange(other.m_uri, nullptr)), m_host(std::move(other.m_host)) {}

Url& Url::operator=(Url&& other) noexcept {
  std::swap(m_uri, other.m_uri);
  std::swap(m_host, other.m_host);
  return *this;
}

Url::~Url() {
  if (m_uri != nullptr) g_uri_unref(m_uri);
}

std::string Url::text() const {
  GCharPtr text(g_uri_to_string(m_uri));
  return text.get();
}

std::string Url::web_text() const {
  std::string out = fmt::format("{}://", scheme());
  if (const auto user = userinfo()) out += fmt::format("{}@", *user);
  if (m_host && m_host->find(':') != std::string::npos) {
    out += fmt::format("[{}]", *m_host);
  } else if (m_host) {
    // Non-special schemes keep their case in m_host, so it is lowered here.
    out += ascii::lower(*m_host);
  }
  // The normalised parse keeps no trace of a written default port; ws and wss
  // lose theirs here too.
  const int port = g_uri_get_port(m_uri);
  if (port != -1 && (!default_port_of(scheme()) || port != *default_port_of(scheme()))) out += fmt::format(":{}", port);
  // path() is still percent-encoded and "%" is not among the specials, so "/a%20b" does not become
  // "/a%2520b".
  out += percent_encode(path().empty() ? "/" : path(), " \"<>`{}");
  if (const auto q = query()) out += "?" + percent_encode(*q, " \"'<>");
  if (const auto f = fragment(); f && !f->empty()) out += "#" + percent_encode(*f, " \"<>`");
  return out;
}

std::string Url::origin() const {
  const char* host = g_uri_get_host(m_uri);
  std::string out = fmt::format("{}://", scheme());
  if (host != nullptr)
    out += std::string_view(host).find(':') != std::string_view::npos ? fmt::format("[{}]", host) : host;
  if (const auto p = port(); p && *p > 0) out += fmt::format(":{}", *p);
  return out;
}

std::string_view Url::scheme() const { return g_uri_get_scheme(m_uri); }

std::optional<std::uint16_t> Url::port() const {
  const int port = g_uri_get_port(m_uri);
  // An empty optional never equals a port, so a scheme without a default keeps an explicit one.
  if (port < 0 || port == default_port_of(scheme())) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

int Url::port_or_default() const {
  if (const int port = g_uri_get_port(m_uri); port != -1) return port;
  if (scheme() == "http") return 80;
  if (scheme() == "https") return 443;
  return -1;
}

std::string_view Url::path() const {
  const std::string_view path = g_uri_get_path(m_uri);
  return path.empty() && is_special() ? "/" : path;
}

// The views point into the GUri and last as long as a reference to it is held.
std::optional<std::string_view> Url::query() const { return view_of(g_uri_get_query(m_uri)); }
std::optional<std::string_view> Url::fragment() const { return view_of(g_uri_get_fragment(m_uri)); }
std::optional<std::string_view> Url::userinfo() const { return view_of(g_uri_get_userinfo(m_uri)); }

bool Url::opaque_path() const { return g_uri_get_host(m_uri) == nullptr && !path().starts_with('/'); }

std::string percent_decode(std::string_view text) {
  // g_uri_unescape_bytes refuses a "%" that starts no escape, where this
  // decoder keeps it: such a "%" is first written as "%25".
  std::string escaped;
  // Skips to the first stray "%"; with none, no escaped copy is built. "50%-%41" becomes
  // "50%25-%41" and decodes to "50%-A".
  std::size_t i = 0;
  while (i < text.size() && !is_stray_percent(text, i)) ++i;
  if (i < text.size()) {
    escaped.reserve(text.size() + 8);
    escaped.assign(text.substr(0, i));
    for (; i < text.size(); ++i) {
      if (is_stray_percent(text, i)) {
        escaped += "%25";
      } else {
        escaped += text[i];
      }
    }
    text = escaped;
  }
  GBytesPtr bytes(g_uri_unescape_bytes(text.data(), static_cast<gssize>(text.size()), nullptr, nullptr));
  if (!bytes) return std::string(text);  // not reached: every "%" now starts an escape
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  // g_bytes_get_data may return null for empty bytes, so no string is built from the pointer then.
  return size == 0 ? std::string() : std::string(data, size);
}

std::string percent_encode(std::string_view text, std::string_view specials) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes are encoded one by one, so "é" in UTF-8 comes out as "%C3%A9". A "%" passes through
    // unless `specials` names it.
    if (byte < 0x20 || byte >= 0x7f || specials.find(c) != std::string_view::npos) {
      out += fmt::format("%{:02X}", byte);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace ostrel
