/*
 * Turns raw header text, status numbers and environment variables into checked values, with no
 * network access and no state kept between calls. The length parser narrows its view of the text
 * step by step and gives nullopt at the first broken rule, so a half-read number never gets out.
 * The proxy choice is written against a lookup function; the overload without one supplies the
 * process environment and hands over to the other, so both follow the same order of names.
 */
#include "update/http_rules.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>

namespace ostrel::update {

std::optional<std::uint64_t> parse_content_length(std::string_view raw) {
  const auto is_ows = [](char c) { return c == ' ' || c == '\t'; };
  while (!raw.empty() && is_ows(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && is_ows(raw.back())) raw.remove_suffix(1);
  for (const char c : raw) {
    // Whether plain char is signed depends on the platform; as unsigned char a byte such as 0xC3
    // is 195 everywhere and fails the range test.
    const auto byte = static_cast<unsigned char>(c);
    if (!(byte == '\t' || (byte >= 0x20 && byte < 0x7f))) return std::nullopt;
  }
  // std::from_chars accepts no leading plus, so one is dropped here. "+42" goes on as "42", while
  // "++42" keeps a plus and fails the digit test below.
  if (raw.starts_with('+')) raw.remove_prefix(1);
  // A header of nothing but blanks, or a lone "+", has become empty by now.
  if (raw.empty()) return std::nullopt;
  // Digits only, so "-1", "0x10" and a repeated "5, 5" are refused rather than read in part.
  // Leading zeros pass: "007" gives 7.
  for (const char c : raw) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  // Overflow is reported through ec instead of wrapping: 18446744073709551615 is accepted,
  // 18446744073709551616 gives nullopt.
  const auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
  if (ec != std::errc{} || end != raw.data() + raw.size()) return std::nullopt;
  return value;
}

namespace {
// Our own table rather than libsoup's soup_status_get_phrase: libsoup is not
// linked into the updater, and its phrases differ from these texts for 203,
// 413, 414 and 416 (older wordings), has none for 208, 226, 418, 421, 426,
// 428, 429, 431, 451, 506, 508 and 511, and says "Unknown Error" where these
// texts say "<unknown status code>".
std::string_view reason_phrase(long status) {
  // The views returned point at string literals, so they stay valid after the call. A code not
  // listed, such as 299, takes the default.
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "<unknown status code>";
  }
}
}  // namespace

std::string status_display(long status) { return fmt::format("{} {}", status, reason_phrase(status)); }

// The scheme is compared exactly, so "HTTPS" in capitals matches neither branch and gets only the
// ALL_PROXY pair. The exclusion list is filled in even when no proxy is found; applying it is left
// to the caller.
ProxyChoice proxy_from_environment(std::string_view scheme, const EnvLookup& env) {
  const auto first_of = [&env](std::initializer_list<const char*> names) -> std::string {
    for (const char* name : names) {
      // An empty value does not end the search: with HTTPS_PROXY="" and https_proxy="p:8080" the
      // result is "p:8080".
      if (auto value = env(name); value && !value->empty()) return *value;
    }
    return {};
  };
  ProxyChoice choice;
  if (scheme == "https") {
    choice.proxy = first_of({"HTTPS_PROXY", "https_proxy"});
  } else if (scheme == "http") {
    choice.proxy = first_of({"HTTP_PROXY", "http_proxy"});
  }
  // A proxy named for the scheme wins; the general pair is asked only when that search came back
  // empty.
  if (choice.proxy.empty()) choice.proxy = first_of({"ALL_PROXY", "all_proxy"});
  choice.no_proxy = first_of({"NO_PROXY", "no_proxy"});
  return choice;
}

ProxyChoice proxy_from_environment(std::string_view scheme) {
  return proxy_from_environment(scheme, [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    // A std::string must not be built from a null pointer, so an unset variable leaves here. A set
    // one is copied, since a later change to the environment may invalidate getenv's pointer.
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace ostrel::update
