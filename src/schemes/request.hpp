#pragma once
// The plain records a scheme handler works with: the request WebKitGTK handed
// over and the answer the handler gives back. No GTK or WebKit types here, so
// handlers can be tested without a display.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel::schemes {

// Header names and values in the order they came or go; names may repeat.
using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;
  std::string uri;
  Headers headers;
  std::vector<std::uint8_t> body;
  std::string webview_label;
};

struct Answer {
  int status = 200;
  Headers headers;
  std::vector<std::uint8_t> body;
};

// The value of the first header called `name` (compared without regard to
// ASCII case), or nothing.
[[nodiscard]] std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// Whether method, URI and headers make a well-formed HTTP request: the method
// is a token, the URI an absolute URI, every header name a token and every
// value free of control characters other than tab.
[[nodiscard]] bool is_valid_request(std::string_view method, std::string_view uri, const Headers& headers);

[[nodiscard]] std::vector<std::uint8_t> to_bytes(std::string_view text);

}  // namespace ostrel::schemes
