/*
 * Runs one blocking GET at a time on a libcurl easy handle and turns the outcome into an Exchange.
 * HttpClient::create sets the options that stay on the handle, and get adds those of one request
 * and performs it. While it runs, libcurl calls on_header and on_body, which share a Transfer on
 * get's stack: the first finds the head of the final response, the second passes body bytes to the
 * caller's handlers. Afterwards get reads the Transfer's flags together with libcurl's code to
 * decide which error, if any, to report.
 */
#include "update/http_client.hpp"

#include <fmt/format.h>
#include <strings.h>

#include <array>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>

#include "update/http_rules.hpp"

namespace ostrel::update {

namespace {

// A long because curl_easy_setopt is variadic and reads numeric options as long; an int there
// would be undefined behaviour.
constexpr long k_buffer_size = 256L * 1024;

// Initialises libcurl once per process, even when several threads arrive together. The outcome is
// kept, so after a failure later calls return false without another try.
bool curl_ready() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

using SlistPtr = CPtr<curl_slist, curl_slist_free_all>;

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// State of one exchange, shared with the C callbacks. Nothing thrown may
// cross back into libcurl, so the callbacks keep the first failure here.
struct Transfer {
  // Borrowed from the caller of get, which outlives the transfer.
  const Handlers* handlers = nullptr;
  ResponseHead block;  // the header block being read
  bool block_has_location = false;
  bool block_has_length = false;
  bool block_chunked = false;
  bool final_chunked = false;
  // Counts body bytes of the final response only, and only those that passed the limit check.
  std::uint64_t body_bytes = 0;
  bool block_redirect = false;  // the finished block is a redirect curl follows
  // Stays empty through interim 1xx heads and followed redirects; on_body drops data until it is
  // set.
  std::optional<ResponseHead> final_head;
  bool head_delivered = false;
  bool stopped = false;
  bool over_limit = false;
  std::optional<std::string> callback_failure;

  // Needs final_head to be set. The flag is raised before the call, so on_head is not called a
  // second time even if it throws or returns false.
  bool deliver_head() {
    head_delivered = true;
    if (handlers->on_head && !handlers->on_head(*final_head)) {
      stopped = true;
      return false;
    }
    return true;
  }
};

// Header lines arrive with their line ending; without it, the line that closes a block is simply
// empty.
std::string_view trim_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

// Gets one header line per call. Returning anything but the length given makes libcurl abort the
// transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  try {
    const auto line = trim_line_end(std::string_view(data, length));
    // A status line opens a new block, so nothing noted from an earlier redirect or interim
    // response carries over.
    if (line.starts_with("HTTP/")) {
      t.block = ResponseHead{};
      t.block_has_location = t.block_has_length = t.block_chunked = false;
      const auto space = line.find(' ');
      // Takes the three characters after the first space: "HTTP/1.1 404 Not Found" gives 404. Text
      // that is no number gives 0, which is below 200 and so never becomes the final head.
      if (space != std::string_view::npos) t.block.status = std::atol(std::string(line.substr(space + 1, 3)).c_str());
    } else if (line.empty()) {
      t.block_redirect = is_followed_redirect(t.block.status) && t.block_has_location;
      // A 100 followed by a 200 leaves the 200 as final. A 302 without Location leads nowhere, so
      // it is itself the final response.
      if (t.block.status >= 200 && !t.block_redirect) {
        t.final_head = t.block;
        t.final_chunked = t.block_chunked;
      }
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      const auto name = line.substr(0, colon);
      const auto value = line.substr(colon + 1);
      // The size is compared first because the view has no terminator and strncasecmp alone would
      // accept longer names. The first Content-Length wins, even when its value gives no number.
      if (name.size() == 14 && strncasecmp(name.data(), "content-length", 14) == 0 && !t.block_has_length) {
        t.block_has_length = true;
        t.block.content_length = parse_content_length(value);
      } else if (name.size() == 8 && strncasecmp(name.data(), "location", 8) == 0) {
        t.block_has_location = true;
      } else if (name.size() == 17 && strncasecmp(name.data(), "transfer-encoding", 17) == 0) {
        // Once seen, it holds for the block, and a list such as "gzip, chunked" counts too.
        t.block_chunked = t.block_chunked || strcasestr(std::string(value).c_str(), "chunked");
      }
    }
    return length;
  } catch (...) {
    t.callback_failure = "out of memory while reading the response head";
    return 0;
  }
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  try {
    // Reporting the bytes as consumed lets the transfer go on to the next response.
    if (t.block_redirect || !t.final_head) return length;  // body of a redirect: skipped
    if (!t.head_delivered && !t.deliver_head()) return 0;
    // body_bytes never exceeds the limit, so the subtraction cannot wrap, whereas adding the
    // length to the count could. With a limit of 100 and 90 counted, a chunk of 10 passes and one
    // of 20 stops the transfer.
    if (t.handlers->body_limit && length > *t.handlers->body_limit - t.body_bytes) {
      t.over_limit = true;
      return 0;
    }
    t.body_bytes += length;
    if (t.handlers->on_data) {
      t.handlers->on_data(std::span(reinterpret_cast<const std::uint8_t*>(data), length));
    }
    return length;
  } catch (const std::bad_alloc&) {
    t.callback_failure = "out of memory while reading the response body";
  } catch (const std::exception& e) {
    // The text of an exception thrown by a handler becomes the message of the exchange's error.
    t.callback_failure = e.what();
  } catch (...) {
    t.callback_failure = "unknown failure while reading the response body";
  }
  return 0;
}

std::string getenv_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

// Has to run before HttpClient::create, which reads both variables once for each client. Since
// setenv changes the whole process, no other thread should be using the environment meanwhile.
void default_certificate_environment() {
  // setenv with overwrite = 0 leaves a value the user set alone.
  setenv("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt", 0);
  setenv("SSL_CERT_DIR", "/etc/ssl/certs", 0);
}

UpdateResult<HttpClient> HttpClient::create(const ClientOptions& options) {
  if (!curl_ready()) return update_fail(Failure::Transport, "the HTTP library could not start");
  CurlPtr curl(curl_easy_init());
  if (!curl) return update_fail(Failure::Transport, "the HTTP client could not be created");
  CURL* h = curl.get();
  bool ok = true;
  // The option is already set when this runs, as it is the argument; one failure keeps ok false
  // whatever follows.
  const auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(h, CURLOPT_USERAGENT, k_user_agent));
  set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L));
  set(curl_easy_setopt(h, CURLOPT_MAXREDIRS, k_max_redirects));
  set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
  // A redirect never downgrades an https exchange to plain http unless
  // insecure transport is allowed.
  set(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, options.insecure_transport ? "http,https" : "https"));
  set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, options.accept_invalid_certs ? 0L : 1L));
  set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, options.accept_invalid_hostnames ? 0L : 2L));
  set(curl_easy_setopt(h, CURLOPT_BUFFERSIZE, k_buffer_size));
  // A proxy's answer to CONNECT is not the server's response head.
  set(curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  // libcurl does not read these variables itself; it would use its built-in
  // bundle path instead.
  if (const auto file = getenv_or_empty("SSL_CERT_FILE"); !file.empty()) {
    set(curl_easy_setopt(h, CURLOPT_CAINFO, file.c_str()));
  }
  if (const auto dir = getenv_or_empty("SSL_CERT_DIR"); !dir.empty()) {
    set(curl_easy_setopt(h, CURLOPT_CAPATH, dir.c_str()));
  }
  if (options.time_limit) {
    set(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(std::chrono::milliseconds(*options.time_limit).count())));
  }
  // A body that ends with the connection exists only in HTTP/1.x; HTTP/2 frames its streams itself
  // and has no Connection header.
  if (options.tolerate_bad_content_length) {
    set(curl_easy_setopt(h, CURLOPT_IGNORE_CONTENT_LENGTH, 1L));
    set(curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
  }
  // One refused option, a TLS check or a protocol rule included, means no client at all rather
  // than one with libcurl's defaults.
  if (!ok) return update_fail(Failure::Transport, "the HTTP client could not be configured");
  return HttpClient(std::move(curl), options);
}

Exchange HttpClient::get(const std::string& url, std::string_view accept, const Handlers& handlers) {
  CURL* h = m_curl.get();
  Exchange exchange;
  Transfer transfer;
  transfer.handlers = &handlers;

  // curl_slist_append copies the text, so the temporary string may go at once.
  SlistPtr headers(curl_slist_append(nullptr, fmt::format("Accept: {}", accept).c_str()));
  if (headers && m_options.tolerate_bad_content_length) {
    // The body ends with the connection, so every response must close it.
    curl_slist_append(headers.get(), "Connection: close");
  }
  // Zeroed so that an empty first character later means libcurl gave no detail.
  std::array<char, CURL_ERROR_SIZE> error_text{};

  // libcurl honours only some spellings of the proxy variables (it never reads
  // an upper-case HTTP_PROXY), so the choice is made here for both cases.
  const auto scheme = url.substr(0, url.find(':'));
  // Chosen once from the first URL, so redirects keep it. An empty choice is still passed on as
  // "", which stops libcurl from consulting the environment itself.
  const auto proxy = proxy_from_environment(scheme == "http" ? "http" : "https");

  bool ok = headers != nullptr;
  const auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(curl_easy_setopt(h, CURLOPT_URL, url.c_str()));
  set(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
  set(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()));
  set(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text.data()));
  set(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header));
  set(curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer));
  set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body));
  set(curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer));
  set(curl_easy_setopt(h, CURLOPT_PROXY, proxy.proxy.c_str()));
  set(curl_easy_setopt(h, CURLOPT_NOPROXY, proxy.no_proxy.empty() ? nullptr : proxy.no_proxy.c_str()));
  if (!ok) {
    exchange.error = UpdateError{Failure::Transport, "the request could not be prepared"};
    return exchange;
  }

  const CURLcode code = curl_easy_perform(h);
  // The buffer and the header list are locals of this call, while the handle stays for the next
  // one.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);

  exchange.head = transfer.final_head;
  // A callback that stops the transfer makes libcurl report a mere write error, so the Transfer's
  // own flags are tested before the code to give the real reason.
  if (transfer.callback_failure) {
    exchange.error = UpdateError{Failure::Transport, *transfer.callback_failure};
  } else if (transfer.over_limit) {
    exchange.error = UpdateError{
        Failure::Transport, fmt::format("error reading the response body from {}: longer than the limit of {} bytes",
                                        url, *handlers.body_limit)};
  } else if (transfer.stopped) {
    // Stopped on purpose by on_head: not a failure of the exchange.
  } else if (code == CURLE_OPERATION_TIMEDOUT && m_options.time_limit) {
    // Only with a limit set; other timeouts, such as libcurl's own for connecting, get the general
    // message below.
    exchange.error = UpdateError{
        Failure::Transport, fmt::format("error sending request for url ({}): no complete response within {} seconds",
                                        url, m_options.time_limit->count())};
  } else if (code != CURLE_OK) {
    const std::string detail = error_text[0] != '\0' ? error_text.data() : curl_easy_strerror(code);
    exchange.error =
        UpdateError{Failure::Transport, fmt::format("error sending request for url ({}): {}", url, detail)};
  } else if (!transfer.final_head) {
    exchange.error =
        UpdateError{Failure::Transport, fmt::format("error sending request for url ({}): no response", url)};
  } else if (m_options.tolerate_bad_content_length && transfer.final_head->content_length && !transfer.final_chunked &&
             transfer.body_bytes != *transfer.final_head->content_length) {
    // Told to ignore the header, libcurl takes an early close for a normal end: 600 bytes of 1000
    // announced would pass as complete. Chunked bodies mark their own end and are not compared.
    exchange.error = UpdateError{
        Failure::Transport, fmt::format("error reading the response body from {}: {} bytes received, {} announced", url,
                                        transfer.body_bytes, *transfer.final_head->content_length)};
  } else if (!transfer.head_delivered) {
    // With no body on_body never delivered the head, so on_head gets its call here; its answer no
    // longer matters, as nothing is left to stop.
    transfer.deliver_head();
  }
  return exchange;
}

}  // namespace ostrel::update
