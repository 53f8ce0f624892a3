// Release servers that never end a body, trickle it a byte a second, loop
// redirects or show a certificate for another host. The manifest is capped,
// the artifact holds no more memory than what arrived, a call stuck on a
// slow server holds only its own thread, and Check and Download refuse the
// transport attacks alike.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "release_fixture.hpp"
#include "test_deadline.hpp"
#include "update/download.hpp"
#include "update/updater.hpp"

namespace {

using namespace ostrel;
using namespace ostrel::update;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;
using test::Route;
using test::Stream;

constexpr std::uint64_t k_mib = 1 << 20;

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
std::uint64_t status_bytes(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  ADD_FAILURE() << field << " not in /proc/self/status";
  return 0;
}

Stream stream_of(std::string pattern, std::size_t chunk, double interval = 0, std::optional<std::uint64_t> limit = {}) {
  Stream stream;
  stream.pattern = std::move(pattern);
  stream.chunk = chunk;
  stream.interval = interval;
  stream.limit = limit;
  return stream;
}

// Sets the peak resident size back to the current one.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// AddressSanitizer's shadow memory and quarantine grow with every
// allocation, so memory bounds are only checked without it (GCC says so with
// __SANITIZE_ADDRESS__, clang with __has_feature).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool k_memory_measured = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool k_memory_measured = false;
#else
constexpr bool k_memory_measured = true;
#endif
#else
constexpr bool k_memory_measured = true;
#endif

class HostileServer : public test::ReleaseSuite {
 protected:
  void SetUp() override {
    ReleaseSuite::SetUp();
    if (!HasFatalFailure()) https().end_streams(false);
  }
  void TearDown() override {
    if (s_setup_error.empty()) https().end_streams();
  }

  static json manifest_for(const UpdateRecord& record) {
    return json{
        {"version", record.version},
        {"platforms", {{"linux-x86_64-appimage", {{"url", record.download_url}, {"signature", record.signature}}}}}};
  }

  UpdateResult<std::optional<UpdateRecord>> check(const std::string& url, const json& extra = json::object()) {
    return updater_for(settings_for({url}, extra)).check();
  }

  // Waits until `done()`; fails the test when the deadline passes first.
  static void wait_until(const std::function<bool()>& done, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + test::k_deadline;
    while (!done()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << what;
      std::this_thread::sleep_for(20ms);
    }
  }
};

TEST_F(HostileServer, AManifestLongerThanTheCapFailsCheckWithoutHoldingIt) {
  // Without the cap the stream ends at its limit, far above the cap, and the
  // check then fails with another text after holding all of it.
  Route endless;
  endless.chunked = true;
  endless.stream = stream_of(R"({"version":"1.28.0","notes":")" + std::string(4000, 'n'), std::size_t{256} * 1024, 0,
                             40 * k_max_manifest_bytes);
  https().route("/stream/endless.json", endless);
  const std::string url = https().url("/stream/endless.json");
  auto updater = updater_for(settings_for({url}));

  reset_peak_rss();
  const auto before = status_bytes("VmHWM");
  const auto sent_before = https().streamed_bytes();
  auto result = updater.check();
  const auto peak_growth = status_bytes("VmHWM") - before;

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Failure::Transport);
  EXPECT_EQ(result.error().message,
            "error reading the response body from " + url + ": longer than the limit of 16777216 bytes");
  // The connection was dropped at the cap: the server was not read to its
  // end (the socket buffers took some more).
  EXPECT_LT(https().streamed_bytes() - sent_before, k_max_manifest_bytes + 64 * k_mib);
  // The body string doubles as it grows; what was read is the cap at most.
  if (k_memory_measured) {
    EXPECT_LT(peak_growth, 2 * k_max_manifest_bytes + 16 * k_mib);
  }
  std::printf("manifest cap: peak memory growth %.1f MiB for a %.0f MiB cap\n",
              static_cast<double>(peak_growth) / k_mib, static_cast<double>(k_max_manifest_bytes) / k_mib);
}

// A response head that never ends: libcurl refuses a head above its own
// limit (300 KiB in Debian's build), so neither call holds more.
TEST_F(HostileServer, AnEndlessResponseHeadFailsCheckAndDownload) {
  Route endless;
  endless.stream = stream_of(std::string(1000, 'h'), 1000, 0, 64 * k_max_manifest_bytes);
  endless.stream->headers = true;
  https().route("/stream/endless-head", endless);
  auto record = publish("/stream/unused-head", "unused");
  record.download_url = https().url("/stream/endless-head");
  auto updater = updater_for(settings_for({https().url("/stream/endless-head")}));

  reset_peak_rss();
  const auto before = status_bytes("VmHWM");
  auto checked = updater.check();
  auto downloaded = download(record, nullptr, nullptr);
  const auto peak_growth = status_bytes("VmHWM") - before;

  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().kind, Failure::Transport);
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error().kind, Failure::Transport);
  if (k_memory_measured) {
    EXPECT_LT(peak_growth, 8 * k_mib);
  }
  for (const auto* error : {&checked.error(), &downloaded.error()}) {
    EXPECT_NE(error->message.find("Too large response headers"), std::string::npos) << error->message;
  }
}

TEST_F(HostileServer, AManifestOfExactlyTheCapIsStillRead) {
  auto record = publish("/stream/artifact", "program");
  std::string text = manifest_for(record).dump();
  struct CasesRow {
    const char* what;
    std::uint64_t size;
    bool accepted;
  };
  const auto cases = std::to_array<CasesRow>(
      {{"at the cap", k_max_manifest_bytes, true}, {"one byte over", k_max_manifest_bytes + 1, false}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = root() / "padded.json";
    test::write_file(file, text + std::string(c.size - text.size(), ' '));
    Route route;
    route.body_file = file;
    https().route("/stream/padded.json", route);
    auto result = check(https().url("/stream/padded.json"));
    if (c.accepted) {
      ASSERT_TRUE(result) << result.error().message;
      ASSERT_TRUE(*result);
      EXPECT_EQ((*result)->download_url, record.download_url);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, Failure::Transport);
    }
  }
}

// Arrays and objects nested a million levels deep fit well within the size
// cap; copying or writing such a document would overflow the stack, so the
// manifest is refused while it is read.
TEST_F(HostileServer, AManifestNestedTooDeeplyIsRefusedWithoutACrash) {
  auto record = publish("/deep/artifact", "program");
  const std::string text = manifest_for(record).dump();
  // `levels` counts the manifest object itself.
  const auto nested = [&](std::size_t levels, bool objects) {
    const std::size_t inner = levels - 1;
    std::string open, close;
    for (std::size_t i = 0; i < inner; ++i) open += objects ? R"({"a":)" : "[";
    close.assign(inner, objects ? '}' : ']');
    return text.substr(0, text.size() - 1) + R"(,"extra":)" + open + "1" + close + "}";
  };
  struct CasesRow {
    const char* what;
    std::size_t levels;
    bool objects;
    bool accepted;
  };
  const auto cases = std::to_array<CasesRow>({
      {"arrays at the limit", k_max_manifest_depth, false, true},
      {"arrays one level over", k_max_manifest_depth + 1, false, false},
      {"objects one level over", k_max_manifest_depth + 1, true, false},
      {"a million arrays", 1'000'000, false, false},
      {"a million objects", 1'000'000, true, false},
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Route route;
    // From a file: the server reads its routes again for every request.
    const std::string body = nested(c.levels, c.objects);
    ASSERT_LT(body.size(), k_max_manifest_bytes);
    route.body_file = root() / "nested.json";
    test::write_file(*route.body_file, body);
    https().route("/deep/latest.json", route);
    auto result = check(https().url("/deep/latest.json"));
    if (c.accepted) {
      ASSERT_TRUE(result) << result.error().message;
      ASSERT_TRUE(*result);
      EXPECT_EQ((*result)->raw_manifest, json::parse(body));
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, Failure::BadManifest);
      EXPECT_EQ(result.error().message, "the release manifest nests deeper than 64 levels");
    }
  }
}

// The artifact is not capped: its size is what it is. What the download
// holds grows with the bytes received and no faster, also when the server
// announces a length it never sends.
TEST_F(HostileServer, AnEndlessArtifactHoldsNoMoreThanWhatArrived) {
  constexpr std::uint64_t k_received_before_end = 192 * k_mib;
  struct Row {
    const char* what;
    std::string content_length;
    // Reserved space is faulted in up to 32 MiB ahead of the data.
    std::uint64_t allowed_excess;
  };
  const auto cases = std::to_array<Row>({
      {"no length", "omit", 24 * k_mib},
      {"announced 4 GiB", std::to_string(std::uint64_t{4} << 30), 56 * k_mib},
      {"announced 1 TiB", std::to_string(std::uint64_t{1} << 40), 24 * k_mib},
  });
  auto record = publish("/stream/unused", "unused");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    https().end_streams(false);
    Route endless;
    endless.chunked = true;
    endless.content_length = c.content_length;
    endless.stream = stream_of("0123456789abcdef", std::size_t{256} * 1024);
    https().route("/stream/endless.bin", endless);
    record.download_url = https().url("/stream/endless.bin");

    const auto sent_before = https().streamed_bytes();
    const auto rss_before = status_bytes("VmRSS");
    std::uint64_t received = 0;
    std::uint64_t next_sample = 8 * k_mib;
    std::int64_t worst_excess = std::numeric_limits<std::int64_t>::min();
    const auto on_chunk = [&](std::size_t length, std::optional<std::uint64_t>) {
      received += length;
      if (received < next_sample) return;
      // The chunk callback runs just before the chunk is appended, never
      // while the buffer grows.
      const auto growth = static_cast<std::int64_t>(status_bytes("VmRSS")) - static_cast<std::int64_t>(rss_before);
      worst_excess = std::max(worst_excess, growth - static_cast<std::int64_t>(received));
      next_sample += 8 * k_mib;
      if (received >= k_received_before_end) https().end_streams();
    };
    int finished = 0;
    auto result = download(record, on_chunk, [&] { ++finished; });

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Failure::Transport);
    EXPECT_EQ(finished, 0);
    EXPECT_GE(received, k_received_before_end);
    EXPECT_LE(received, https().streamed_bytes() - sent_before);
    if (k_memory_measured) {
      EXPECT_LT(worst_excess, static_cast<std::int64_t>(c.allowed_excess));
    }
    std::printf("%s: %.0f MiB received, memory at most %.1f MiB above that\n", c.what,
                static_cast<double>(received) / k_mib, static_cast<double>(worst_excess) / k_mib);
  }
}

// Where what is reserved must be backed (strict overcommit, here an
// address-space limit in a child process), a length announced far beyond
// what the process may hold changes nothing: a short body fails as short,
// not for want of memory, and an honest body within the limit arrives whole.
TEST_F(HostileServer, AnAnnouncedLengthReservesNoMoreThanArrives) {
  if (!k_memory_measured) GTEST_SKIP() << "AddressSanitizer cannot run under a small address-space limit";
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::string honest(80 * k_mib, 'h');
  auto honest_record = publish("/limit/honest.bin", honest);
  Route overstated;
  overstated.content_length = std::to_string(std::uint64_t{3} << 30);
  auto short_record = publish("/limit/short.bin", std::string(k_mib, 's'), overstated);

  // Room for the honest body a few times over, not for what was announced.
  const rlimit limit{status_bytes("VmSize") + 512 * k_mib, RLIM_INFINITY};
  const auto download_within_limit = [&limit](const UpdateRecord& record) {
    if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
    auto result = download(record, nullptr, nullptr);
    if (!result) {
      std::fprintf(stderr, "failed: %s\n", result.error().message.c_str());
      std::_Exit(1);
    }
    std::fprintf(stderr, "downloaded %zu bytes\n", result->size());
    std::_Exit(0);
  };
  EXPECT_EXIT(download_within_limit(short_record), ::testing::ExitedWithCode(1),
              "failed: error reading the response body from " + short_record.download_url +
                  ": 1048576 bytes received, 3221225472 announced");
  EXPECT_EXIT(download_within_limit(honest_record), ::testing::ExitedWithCode(0), "downloaded 83886080 bytes");
}

// Each manifest request has a time limit: a body trickled without end and
// a head that never comes end the check (the head's like any transport
// failure, so a later endpoint still answers), while a manifest that
// arrives slowly but whole within the limit is read.
TEST_F(HostileServer, AManifestRequestEndsAtItsTimeLimit) {
  constexpr std::chrono::seconds k_limit{2};
  auto record = publish("/limit/artifact", "program");
  const std::string manifest = manifest_for(record).dump();
  https().route("/limit/good.json", json_route(manifest_for(record)));
  Route trickled;
  trickled.chunked = true;
  trickled.stream = stream_of(R"({"version":"1.28.0",)", 1, 0.25);
  https().route("/limit/trickled.json", trickled);
  Route no_head;
  no_head.stream = stream_of("h", 8, 0.25);
  no_head.stream->headers = true;
  https().route("/limit/no-head.json", no_head);
  // About four seconds in all, ended by closing the connection.
  Route slow;
  slow.content_length = "omit";
  slow.stream = stream_of(manifest, manifest.size() / 12 + 1, 0.35, manifest.size());
  https().route("/limit/slow.json", slow);

  struct Case {
    const char* what;
    std::vector<std::string> endpoints;
    std::chrono::seconds limit;
    std::optional<std::string> failure;  // a text the failure holds, or none: the record
  };
  const std::vector<Case> cases{
      {"a body that never ends",
       {"/limit/trickled.json", "/limit/good.json"},
       k_limit,
       "no complete response within 2 seconds"},
      {"a head that never comes, then a good endpoint",
       {"/limit/no-head.json", "/limit/good.json"},
       k_limit,
       std::nullopt},
      {"slow but whole, within the limit as built", {"/limit/slow.json"}, k_manifest_time_limit, std::nullopt},
      {"slow but whole, past a short limit", {"/limit/slow.json"}, k_limit, "no complete response within 2 seconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> urls;
    urls.reserve(c.endpoints.size());
    for (const auto& path : c.endpoints) urls.push_back(https().url(path));
    auto updater = Updater::obtain(
        settings_for(urls),
        UpdaterContext{*SemVer::parse("1.27.1"), BundleType::AppImage, std::string("/opt/Ostrel.AppImage"),
                       std::filesystem::path("/opt/ostrel"), std::nullopt, c.limit});
    ASSERT_TRUE(updater);
    auto checking = std::async(std::launch::async, [&] { return updater->check(); });
    if (checking.wait_for(test::k_deadline) != std::future_status::ready) {
      https().end_streams();  // lets the check, and the future's end, come
      FAIL() << "the check did not end";
    }
    auto checked = checking.get();
    if (c.failure) {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().kind, Failure::Transport);
      EXPECT_NE(checked.error().message.find(*c.failure), std::string::npos) << checked.error().message;
    } else {
      ASSERT_TRUE(checked) << checked.error().message;
      ASSERT_TRUE(*checked);
      EXPECT_EQ((*checked)->download_url, record.download_url);
    }
  }
}

// The download has no time limit and the check's is minutes, so each waits
// as long as the server trickles; meanwhile a whole check and download on
// another thread finish.
TEST_F(HostileServer, ATricklingServerHoldsOnlyItsOwnCall) {
  Route trickle;
  trickle.chunked = true;
  trickle.stream = stream_of(R"({"version":"1.28.0"})", 1, 1.0);
  https().route("/trickle/latest.json", trickle);
  trickle.stream->pattern =
      "\x7f"
      "ELF";
  https().route("/trickle/artifact", trickle);
  auto slow_record = publish("/trickle/unused", "unused");
  slow_record.download_url = https().url("/trickle/artifact");
  auto slow_updater = updater_for(settings_for({https().url("/trickle/latest.json")}));

  const auto sent_before = https().streamed_bytes();
  auto slow_check = std::async(std::launch::async, [&] { return slow_updater.check(); });
  std::atomic<std::uint64_t> slow_received = 0;
  auto slow_download = std::async(std::launch::async, [&] {
    return download(
        slow_record, [&](std::size_t n, std::optional<std::uint64_t>) { slow_received += n; }, nullptr);
  });

  const std::string program(2 * k_mib, 'p');
  auto record = publish("/trickle/good-artifact", program);
  https().route("/trickle/good.json", json_route(manifest_for(record)));
  auto good = check(https().url("/trickle/good.json"));
  ASSERT_TRUE(good) << good.error().message;
  ASSERT_TRUE(*good);
  auto bytes = download(**good, nullptr, nullptr);
  ASSERT_TRUE(bytes) << bytes.error().message;
  EXPECT_EQ(bytes->size(), program.size());

  // Both slow calls are inside their trickled bodies, which end only when
  // the server is told to end them: neither can have finished.
  wait_until([&] { return !requests_for(https(), "/trickle/latest.json").empty(); }, "the slow check sent nothing");
  wait_until([&] { return slow_received.load() >= 1; }, "the slow download received nothing");
  wait_until([&] { return https().streamed_bytes() >= sent_before + 4; }, "the streams did not get going");
  EXPECT_EQ(slow_check.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(slow_download.wait_for(0s), std::future_status::timeout);

  https().end_streams();
  ASSERT_EQ(slow_check.wait_for(test::k_deadline), std::future_status::ready);
  ASSERT_EQ(slow_download.wait_for(test::k_deadline), std::future_status::ready);
  auto checked = slow_check.get();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().kind, Failure::Transport);
  auto downloaded = slow_download.get();
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error().kind, Failure::Transport);
  // The trickled bytes were all that arrived: no more than the server sent
  // (however long the rest took, which sets how many it sent).
  EXPECT_GE(slow_received.load(), 1u);
  EXPECT_LE(slow_received.load(), https().streamed_bytes() - sent_before);
}

// curl follows 10 redirects and fails on the 11th: eleven requests in all,
// then a transport failure, whichever of the two asks.
TEST_F(HostileServer, ARedirectLoopFailsAfterTenRedirects) {
  auto record = publish("/loop/artifact", "program");
  https().route("/loop/manifest.json", json_route(manifest_for(record)));
  const std::vector<std::pair<std::string, std::string>> loops{
      {"/loop/self", "/loop/self"},  // to itself
      {"/loop/a", "/loop/b"},        // between two places
  };
  for (const auto& [first, second] : loops) {
    for (const auto& [from, to] : {std::pair(first, second), std::pair(second, first)}) {
      Route hop;
      hop.status = 302;
      hop.location = https().url(to);
      https().route(from, hop);
    }
    const auto count = [&] {
      return requests_for(https(), first).size() + (first == second ? 0 : requests_for(https(), second).size());
    };
    SCOPED_TRACE(std::string(first).append(" <-> ").append(second));
    const auto before_check = count();
    auto checked = check(https().url(first));
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().kind, Failure::Transport);
    EXPECT_EQ(count() - before_check, 11u);

    const auto before_download = count();
    record.download_url = https().url(first);
    int finished = 0;
    auto downloaded = download(record, nullptr, [&] { ++finished; });
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error().kind, Failure::Transport);
    EXPECT_EQ(count() - before_download, 11u);
    EXPECT_EQ(finished, 0);
  }
}

// The host-name flag skips only the name: a certificate from an authority
// nobody trusts is still refused with it.
TEST_F(HostileServer, ACertificateForAnotherHostNeedsTheHostNameFlag) {
  const auto dir = root() / "foreign-pki";
  fs::create_directories(dir);
  const test::Pki foreign(dir, "DNS:releases.example,IP:10.9.8.7");
  test::TestServer server(&foreign);
  auto record = publish("/foreign/artifact", "program from a foreign host", {}, false, &server);
  server.route("/foreign/latest.json", json_route(manifest_for(record)));
  const auto manifest_url = server.url("/foreign/latest.json");

  const auto unknown_dir = root() / "unknown-pki";
  fs::create_directories(unknown_dir);
  const test::Pki unknown(unknown_dir, "IP:127.0.0.1");

  struct Case {
    const char* what;
    const test::Pki* trusted;
    bool hostname_flag;
    bool accepted;
  };
  const std::vector<Case> cases{
      {"name mismatch", &foreign, false, false},
      {"name mismatch, flag set", &foreign, true, true},
      {"untrusted authority, flag set", &unknown, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    env().set("SSL_CERT_FILE", c.trusted->ca_cert.string());
    env().set("SSL_CERT_DIR", c.trusted->dir.string());
    auto checked = check(manifest_url, {{"dangerousAcceptInvalidHostnames", c.hostname_flag}});
    UpdateRecord r = record;
    r.accept_invalid_hostnames = c.hostname_flag;
    auto downloaded = download(r, nullptr, nullptr);
    if (c.accepted) {
      ASSERT_TRUE(checked) << checked.error().message;
      ASSERT_TRUE(*checked);
      // The record carries the flag on to the download.
      EXPECT_TRUE((*checked)->accept_invalid_hostnames);
      ASSERT_TRUE(downloaded) << downloaded.error().message;
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().kind, Failure::Transport);
      ASSERT_FALSE(downloaded);
      EXPECT_EQ(downloaded.error().kind, Failure::Transport);
    }
  }
  // A refused handshake sends no request; the two accepted ones were served.
  EXPECT_EQ(requests_for(server, "/foreign/latest.json").size(), 1u);
  EXPECT_EQ(requests_for(server, "/foreign/artifact").size(), 1u);
}

// The manifest names the artifact URL and a redirect names the next one:
// neither may make the updater read a local file or speak another protocol,
// not even with insecure transport allowed.
TEST_F(HostileServer, OnlyHttpAndHttpsAreEverFetched) {
  auto record = publish("/proto/artifact", "a signed program on this machine");
  const auto local = root() / "local-artifact";
  test::write_file(local, "a signed program on this machine");
  Route to_file;
  to_file.status = 302;
  to_file.location = "file://" + local.string();
  https().route("/proto/to-file", to_file);
  const auto targets = std::to_array<std::string>({
      "file://" + local.string(),
      https().url("/proto/to-file"),
      "ftp://127.0.0.1:" + std::to_string(test::unused_port()) + "/artifact",
  });
  for (const auto& target : targets) {
    for (const bool insecure : {false, true}) {
      SCOPED_TRACE(target + (insecure ? ", insecure transport allowed" : ""));
      UpdateRecord r = record;
      r.download_url = target;
      r.insecure_transport = insecure;
      auto result = download(r, nullptr, nullptr);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, Failure::Transport);
    }
  }
}

// A redirect's body is skipped, not read: one that never ends does not keep
// Check from following the redirect.
TEST_F(HostileServer, AnEndlessRedirectBodyIsNotRead) {
  auto record = publish("/redirect-body/artifact", "program");
  https().route("/redirect-body/latest.json", json_route(manifest_for(record)));
  Route hop;
  hop.status = 302;
  hop.location = https().url("/redirect-body/latest.json");
  hop.chunked = true;
  hop.stream = stream_of("r", std::size_t{64} * 1024, 0, 4096 * k_mib);
  https().route("/redirect-body/start", hop);
  const auto before = https().streamed_bytes();
  auto result = check(https().url("/redirect-body/start"));
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->download_url, record.download_url);
  // What the socket buffers took before the connection was dropped.
  EXPECT_LT(https().streamed_bytes() - before, 64 * k_mib);
}

// The body of an error answer is never read, so an endless one costs
// nothing: Check goes on with the next endpoint, Download fails with the
// status.
TEST_F(HostileServer, AnEndlessErrorBodyIsNotRead) {
  auto record = publish("/error-body/artifact", "program");
  https().route("/error-body/latest.json", json_route(manifest_for(record)));
  for (const int status : {404, 500}) {
    SCOPED_TRACE(status);
    Route error;
    error.status = status;
    error.chunked = true;
    error.stream = stream_of("e", std::size_t{64} * 1024, 0, 4096 * k_mib);
    https().route("/error-body/endless", error);
    const auto before = https().streamed_bytes();

    auto checked =
        updater_for(settings_for({https().url("/error-body/endless"), https().url("/error-body/latest.json")})).check();
    ASSERT_TRUE(checked) << checked.error().message;
    ASSERT_TRUE(*checked);

    UpdateRecord r = record;
    r.download_url = https().url("/error-body/endless");
    int chunks = 0;
    auto downloaded = download(
        r, [&](std::size_t, std::optional<std::uint64_t>) { ++chunks; }, nullptr);
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error().kind, Failure::DownloadStatus);
    EXPECT_EQ(chunks, 0);
    EXPECT_LT(https().streamed_bytes() - before, 64 * k_mib);
  }
}

}  // namespace
