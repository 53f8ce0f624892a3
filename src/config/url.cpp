#include "config/url.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>

#include "core/owners.hpp"

namespace ostrel::config {
namespace {

using GUriPtr = CPtr<GUri, g_uri_unref>;

constexpr auto k_flags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE);

ParsedUrl from_guri(GUri* uri) {
  ParsedUrl url;
  GCharPtr text(g_uri_to_string(uri));
  url.text = text.get();
  url.scheme = g_uri_get_scheme(uri);
  if (const char* host = g_uri_get_host(uri)) url.host = host;
  // Web host names are case-insensitive: keep them in lower case so that
  // origins compare by plain equality.
  if (url.host && (url.scheme == "http" || url.scheme == "https")) {
    for (char& c : *url.host) c = static_cast<char>(g_ascii_tolower(c));
  }
  url.port = g_uri_get_port(uri);
  url.path = g_uri_get_path(uri);
  return url;
}

}  // namespace

Result<ParsedUrl> ParsedUrl::parse(std::string_view text) {
  // GUri's encoded mode keeps spaces and control characters; RFC 3986 has none.
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }))
    return fail(fmt::format("invalid URL \"{}\": white space or control character", text));
  const std::string owned(text);
  GError* raw_error = nullptr;
  GUriPtr uri(g_uri_parse(owned.c_str(), k_flags, &raw_error));
  GErrorPtr error(raw_error);
  if (!uri) return fail(fmt::format("invalid URL \"{}\": {}", text, error ? error->message : "not a URL"));
  // Dot segments can leave a host-less path that starts with "//" ("x:/.//y"),
  // which GUri cannot write back as text.
  if (g_uri_get_host(uri.get()) == nullptr && std::string_view(g_uri_get_path(uri.get())).starts_with("//"))
    return fail(fmt::format("invalid URL \"{}\": a path starting with \"//\" but no host", text));
  auto url = from_guri(uri.get());
  // GUri takes "https://" with an empty host; for web URLs that is no URL.
  if ((url.scheme == "http" || url.scheme == "https") && (!url.host || url.host->empty()))
    return fail(fmt::format("invalid URL \"{}\": empty host", text));
  return url;
}

Result<ParsedUrl> ParsedUrl::join(std::string_view relative) const {
  const std::string owned(relative);
  GError* raw_error = nullptr;
  GCharPtr joined(g_uri_resolve_relative(text.c_str(), owned.c_str(), k_flags, &raw_error));
  GErrorPtr error(raw_error);
  if (!joined)
    return fail(fmt::format("cannot join \"{}\" to \"{}\": {}", relative, text,
                            error ? error->message : "invalid reference"));
  return parse(joined.get());
}

int ParsedUrl::port_or_default() const {
  if (port != -1) return port;
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return -1;
}

}  // namespace ostrel::config
