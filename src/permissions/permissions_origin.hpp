#pragma once
// Classification of the page that sent a bridge request as local or remote.
#include <span>
#include <string>
#include <string_view>

#include "core/url.hpp"
#include "permissions/permissions.hpp"

namespace ostrel::permissions {

// A page is local when, in this order:
//  1. it has the scheme and host of `shell://localhost` (port and path aside);
//  2. it has the scheme, host and port of `app_url`, at any path (a default
//     port written out counts as omitted);
//  3. its scheme is one of `app_schemes`, the application scheme registry's
//     names (the caller reads the registry under its lock).
// Everything else, a URL that does not parse included, is remote.
[[nodiscard]] OriginClass classify_origin(std::string_view page_url, std::string_view app_url,
                                          std::span<const std::string> app_schemes);
// The same with `app_url` parsed once by the caller (Url::parse's result, kept
// as it came), for a caller that classifies every request against one URL.
[[nodiscard]] OriginClass classify_origin(std::string_view page_url, const Result<Url>& app_url,
                                          std::span<const std::string> app_schemes);

}  // namespace ostrel::permissions
