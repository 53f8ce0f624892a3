/*
 * Sorts a page URL into local or remote by trying the shell's origin, then the application URL,
 * then the registered schemes. The first test that holds makes the page local; falling through
 * them all makes it remote, with the URL text kept as it was given.
 */
#include "permissions/permissions_origin.hpp"

#include <glib.h>

#include <algorithm>

#include "core/page_contract.hpp"
#include "core/url.hpp"

namespace ostrel::permissions {
namespace {

bool same_scheme_and_host(const Url& a, const Url& b) { return a.scheme() == b.scheme() && a.host() == b.host(); }

// Whether `base` can write `page` as a relative reference: only from a base
// with a hierarchical path, and only within one scheme, host and port.
bool expressible_relative_to(const Url& base, const Url& page) {
  return !base.opaque_path() && same_scheme_and_host(base, page) && base.port() == page.port();
}

bool in_registry(std::string_view scheme, std::span<const std::string> app_schemes) {
  // The scheme is a view that need not end in NUL, hence the bounded compare. Testing the sizes
  // first keeps `app` from matching `apple`.
  return std::ranges::any_of(app_schemes, [&](const std::string& name) {
    return name.size() == scheme.size() && g_ascii_strncasecmp(name.c_str(), scheme.data(), scheme.size()) == 0;
  });
}

}  // namespace

OriginClass classify_origin(std::string_view page_url, std::string_view app_url,
                            std::span<const std::string> app_schemes) {
  return classify_origin(page_url, Url::parse(app_url), app_schemes);
}

OriginClass classify_origin(std::string_view page_url, const Result<Url>& app_url,
                            std::span<const std::string> app_schemes) {
  const auto page = Url::parse(page_url);
  if (!page) return OriginClass::remote(std::string(page_url));
  // Parsed once, on the first call that gets here; the dereference relies on the constant being a
  // valid URL.
  static const Url k_shell = *Url::parse(page_contract::k_asset_origin);
  if (same_scheme_and_host(*page, k_shell)) return OriginClass::local();
  // An application URL that failed to parse only skips this test; the registry can still make the
  // page local.
  if (app_url && expressible_relative_to(*app_url, *page)) return OriginClass::local();
  if (in_registry(page->scheme(), app_schemes)) return OriginClass::local();
  return OriginClass::remote(std::string(page_url));
}

}  // namespace ostrel::permissions
