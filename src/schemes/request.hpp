#pragma once
// The plain records a scheme handler works with: the request WebKitGTK handed
// over and the answer the handler gives back. No GTK or WebKit types here, so
// handlers can be tested without a display.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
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

// The bytes of an answer: a byte vector, or a text taken over as it is, so
// that a large JSON answer goes to WebKitGTK without a copy.
class Body {
 public:
  using Storage = std::variant<std::vector<std::uint8_t>, std::string>;

  Body() = default;
  Body(std::vector<std::uint8_t> bytes) : m_storage(std::move(bytes)) {}  // NOLINT: a vector is a body
  explicit Body(std::string text) : m_storage(std::move(text)) {}
  template <class Iterator>
  Body(Iterator first, Iterator last) : m_storage(std::vector<std::uint8_t>(first, last)) {}

  [[nodiscard]] const std::uint8_t* data() const {
    return std::visit([](const auto& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }, m_storage);
  }
  [[nodiscard]] std::size_t size() const {
    return std::visit([](const auto& s) { return s.size(); }, m_storage);
  }
  [[nodiscard]] bool empty() const { return size() == 0; }
  [[nodiscard]] const std::uint8_t* begin() const { return data(); }
  [[nodiscard]] const std::uint8_t* end() const { return data() + size(); }
  // The storage, for handing it on without a copy.
  [[nodiscard]] Storage release() && { return std::move(m_storage); }

  friend bool operator==(const Body& a, const std::vector<std::uint8_t>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  Storage m_storage;
};

struct Answer {
  int status = 200;
  Headers headers;
  Body body;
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
