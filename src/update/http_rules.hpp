#pragma once
// Small pure rules of the updater's HTTP use: the Content-Length reading,
// status display, and which proxy the environment names for a request.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::update {

// The total length from a raw Content-Length header value (surrounding
// spaces and tabs are not part of the value): only visible ASCII or tabs, a
// decimal number with at most one leading "+", fitting in 64 bits.
// Anything else, or no header, is no total length.
[[nodiscard]] std::optional<std::uint64_t> parse_content_length(std::string_view raw);

// "404 Not Found"; codes without a standard phrase show "<unknown status code>".
[[nodiscard]] std::string status_display(long status);

struct ProxyChoice {
  std::string proxy;     // empty: connect directly
  std::string no_proxy;  // the exclusion list, empty when none
};

using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// For a request URL with `scheme` ("http" or "https"): HTTPS_PROXY or
// HTTP_PROXY (upper case first, then lower case), then ALL_PROXY/all_proxy;
// NO_PROXY/no_proxy for the exclusions. Empty values count as unset.
[[nodiscard]] ProxyChoice proxy_from_environment(std::string_view scheme, const EnvLookup& env);
[[nodiscard]] ProxyChoice proxy_from_environment(std::string_view scheme);

}  // namespace ostrel::update
