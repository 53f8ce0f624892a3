/*
 * Runs a Python web server as a child process and exchanges state with it through files in a
 * private temporary directory. The constructor writes the route table, starts the child and waits
 * for its port file; only then does url() give a usable address. Later route changes and the
 * stream flag go in through that directory, and the request log and byte counters are read back
 * from it. The destructor stops the child before it deletes the directory.
 */
#include "https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace ostrel::test {

namespace {

namespace fs = std::filesystem;

// mkdtemp replaces the six X's in place, so the pattern has to be a writable string, and
// afterwards that string is the path of the new directory. An empty TMPDIR counts as unset.
fs::path make_temp_dir(const char* prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

// A file that cannot be opened yields an empty string, not an exception.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

// The paths are built from the member dir, which is declared first and so initialised first;
// `directory` has been moved from by then.
Pki::Pki(fs::path directory, const std::string& names)
    : dir(std::move(directory)),
      ca_cert(dir / "ca.pem"),
      server_cert(dir / "server.pem"),
      server_key(dir / "server.key") {
  const std::string d = dir.string();
  run("cd '" + d +
      "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
      "-nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=Ostrel Test CA' "
      "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign "
      ">/dev/null 2>&1");
  run("cd '" + d +
      "' && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
      "-keyout server.key -out server.csr -subj '/CN=127.0.0.1' >/dev/null 2>&1");
  // The temporary stream is closed at the end of this statement, so the extensions are on disk
  // before openssl reads them. They go in a file because `x509 -req` does not by default copy
  // extensions from the signing request.
  std::ofstream(dir / "ext.cnf") << "subjectAltName=" << names << "\nbasicConstraints=CA:FALSE\n";
  run("cd '" + d +
      "' && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key "
      "-CAcreateserial -out server.pem -days 2 -extfile ext.cnf >/dev/null 2>&1");
}

TestServer::TestServer(const Pki* pki) : m_tls(pki != nullptr), m_state(make_temp_dir("ostrel-server-")) {
  // Puts an empty table in place before the child exists, so it can find the file from its first
  // moment.
  write_routes();
  // From the source tree as configured, not __FILE__: a compiler cache may
  // record source paths relative to the build directory.
  const std::string script = fs::path(OSTREL_SOURCE_DIR) / "tests" / "support" / "https_server.py";
  std::vector<std::string> args{"/usr/bin/python3", script, "--state", m_state.string()};
  if (pki) {
    args.insert(args.end(), {"--cert", pki->server_cert.string(), "--key", pki->server_key.string()});
  } else {
    args.emplace_back("--plain");
  }
  // These pointers refer to the strings in args, which must not be changed or destroyed before the
  // spawn. The closing null marks the end of the list.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // posix_spawn returns an error number instead of -1, so anything but zero is a failure.
  if (posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("could not start the test server");
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The port is known only once the child has written it, so this polls every 20 ms and gives up
  // after 20 seconds.
  while (!fs::exists(m_state / "port")) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("test server did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  m_port = static_cast<std::uint16_t>(std::stoi(read_file(m_state / "port")));
}

TestServer::~TestServer() {
  // The check matters because kill with -1, the initial value, would signal every process the user
  // may signal. waitpid reaps the child and ensures it no longer writes to the directory removed
  // below.
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
  }
  std::error_code ignored;
  fs::remove_all(m_state, ignored);
}

std::string TestServer::url(std::string_view path) const {
  return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

// A second call for the same path replaces the earlier route. Unset optional fields are left out
// of the JSON rather than written as null, and the whole table is saved again each time.
void TestServer::route(const std::string& path, const Route& route) {
  nlohmann::json r{{"status", route.status},
                   {"body", route.body},
                   {"headers", route.headers},
                   {"content_length", route.content_length}};
  if (route.body_file) r["body_file"] = route.body_file->string();
  if (route.location) r["location"] = *route.location;
  if (route.chunked) r["chunked"] = true;
  if (route.close_after) r["close_after"] = *route.close_after;
  if (route.stream) {
    nlohmann::json s{
        {"pattern", route.stream->pattern}, {"chunk", route.stream->chunk}, {"interval", route.stream->interval}};
    if (route.stream->limit) s["limit"] = *route.stream->limit;
    if (route.stream->headers) s["headers"] = true;
    r["stream"] = std::move(s);
  }
  m_routes[path] = std::move(r);
  write_routes();
}

void TestServer::write_routes() const {
  // Writing beside the target and renaming over it is atomic within one directory, so a reader
  // sees the old table or the new one, not half of one.
  const auto tmp = m_state / "routes.json.tmp";
  std::ofstream(tmp) << m_routes.dump();
  fs::rename(tmp, m_state / "routes.json");
}

std::vector<nlohmann::json> TestServer::requests() const {
  std::vector<nlohmann::json> out;
  // Without a log file the loop reads nothing and the result is empty.
  std::ifstream in(m_state / "requests.jsonl");
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

void TestServer::end_streams(bool end) const {
  // The file's presence is the signal; removing one that is not there is no error.
  const auto flag = m_state / "end-streams";
  if (end) {
    std::ofstream(flag) << "end\n";
  } else {
    std::error_code ignored;
    fs::remove(flag, ignored);
  }
}

std::uint64_t TestServer::streamed_bytes() const {
  std::uint64_t total = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(m_state, error)) {
    const auto name = entry.path().filename().string();
    // Counters still being written under a .tmp name are skipped. Files streamed-1 with 500 and
    // streamed-2 with 700 add up to 1200. An empty file is passed over below because stoull would
    // throw on it.
    if (!name.starts_with("streamed-") || name.ends_with(".tmp")) continue;
    const auto text = read_file(entry.path());
    if (!text.empty()) total += std::stoull(text);
  }
  return total;
}

std::uint16_t unused_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The port is left at zero, which makes the kernel choose a free one; getsockname then tells
  // which. A failed bind returns 0.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return 0;
  }
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace ostrel::test
