#pragma once
// The updater's HTTP client over libcurl: one GET at a time, redirects
// followed (at most 10 in a row), TLS verified against the authorities named
// by SSL_CERT_FILE / SSL_CERT_DIR, proxies from the standard variables.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/owners.hpp"
#include "update/errors.hpp"

namespace ostrel::update {

// The updater component's fixed name and version, not the program's: release
// servers see the same agent from every build of every version, so it changes
// only with the updater's own protocol.
inline constexpr const char* k_user_agent = "shell-updater/2.10.0";
inline constexpr long k_max_redirects = 10;

struct ClientOptions {
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
  // Without it every redirect must lead to https.
  bool insecure_transport = false;
  // A Content-Length that is not a plain number does not fail the exchange:
  // the body then ends when the server closes the connection. libcurl
  // rejects such a header outright, so with this set the client frames the
  // body itself: HTTP/1.1 with "Connection: close", libcurl told to ignore
  // the header, and a usable Content-Length checked against the bytes
  // received.
  bool tolerate_bad_content_length = false;
  // The whole exchange, connection and redirects included, fails as a
  // transport error once it has taken this long. None: no limit.
  std::optional<std::chrono::seconds> time_limit;
};

struct ResponseHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;  // see parse_content_length
};

struct Exchange {
  // Set once the head of the final response (not a redirect being followed)
  // has arrived, even if the body then failed.
  std::optional<ResponseHead> head;
  // A transport failure: connection, TLS, protocol, redirect limit or rule,
  // or a broken body stream. Not set when `on_head` stopped the transfer.
  std::optional<UpdateError> error;
};

struct Handlers {
  // Called once, before the first body chunk (or at the end when there is
  // no body). Returning false stops the transfer without reading the body.
  std::function<bool(const ResponseHead&)> on_head;
  std::function<void(std::span<const std::uint8_t>)> on_data;
  // A body longer than this fails the exchange as a transport error before
  // the chunk that would pass it reaches on_data. None: no limit.
  std::optional<std::uint64_t> body_limit;
};

class HttpClient {
 public:
  [[nodiscard]] static UpdateResult<HttpClient> create(const ClientOptions& options);

  // GET `url` with `Accept: accept`. Blocks until the exchange is over.
  [[nodiscard]] Exchange get(const std::string& url, std::string_view accept, const Handlers& handlers);

 private:
  using CurlPtr = CPtr<CURL, curl_easy_cleanup>;
  HttpClient(CurlPtr handle, const ClientOptions& options) : m_curl(std::move(handle)), m_options(options) {}
  CurlPtr m_curl;
  ClientOptions m_options;
};

// Sets SSL_CERT_FILE and SSL_CERT_DIR to the system's locations for the whole
// process when they are unset; values already set are left alone.
void default_certificate_environment();

}  // namespace ostrel::update
