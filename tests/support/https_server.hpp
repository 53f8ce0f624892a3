#pragma once
// A loopback release server for tests and benchmarks: https_server.py run as
// a child process on 127.0.0.1 and a free port, with a certificate authority
// and a server certificate generated once per process with openssl.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::test {

// A certificate authority and a server certificate for 127.0.0.1 and
// localhost, generated with openssl in `dir` (which must exist): pass
// `ca_cert` through SSL_CERT_FILE.
struct Pki {
  std::filesystem::path dir;
  std::filesystem::path ca_cert;
  std::filesystem::path server_cert;
  std::filesystem::path server_key;

  // `names`: the server certificate's subjectAltName entries.
  explicit Pki(std::filesystem::path directory, const std::string& names = "IP:127.0.0.1,DNS:localhost");
};

// A generated body (see https_server.py): `pattern` repeated, `chunk` bytes
// per write with `interval` seconds between writes, until `limit` bytes or
// until TestServer::end_streams(); then the connection is dropped mid-body.
// With `headers`, header lines are streamed instead and the head never ends.
struct Stream {
  std::string pattern = "x";
  std::size_t chunk = 65536;
  double interval = 0;
  std::optional<std::uint64_t> limit;
  bool headers = false;
};

struct Route {
  int status = 200;
  std::string body;
  std::optional<std::filesystem::path> body_file;
  std::map<std::string, std::string> headers;
  std::string content_length = "auto";  // "auto", "omit" or a literal value
  std::optional<std::string> location;
  bool chunked = false;  // chunked transfer coding
  // Drop the connection after this many body bytes.
  std::optional<std::uint64_t> close_after;
  std::optional<Stream> stream;
};

class TestServer {
 public:
  // `pki` serves https; without one the server speaks plain http and also
  // works as a forward proxy.
  explicit TestServer(const Pki* pki);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  [[nodiscard]] std::uint16_t port() const { return m_port; }
  // "https://127.0.0.1:<port>" followed by `path`.
  [[nodiscard]] std::string url(std::string_view path) const;
  void route(const std::string& path, const Route& route);
  // Every request so far: {"method", "path", "target", "via_proxy", "headers"}.
  [[nodiscard]] std::vector<nlohmann::json> requests() const;
  // Ends every streamed body, running or future, until called with false.
  void end_streams(bool end = true) const;
  // Body bytes sent so far by all streamed responses (updated every 50 ms,
  // exact once a stream has ended).
  [[nodiscard]] std::uint64_t streamed_bytes() const;

 private:
  void write_routes() const;

  bool m_tls;
  std::filesystem::path m_state;
  nlohmann::json m_routes = nlohmann::json::object();
  pid_t m_pid = -1;
  std::uint16_t m_port = 0;
};

// A port on 127.0.0.1 with nothing listening on it (bound, then released).
[[nodiscard]] std::uint16_t unused_port();

}  // namespace ostrel::test
