// Benchmark: the updater's Download (streamed into memory, BLAKE2b prehash
// taken as the chunks arrive, then minisign verification) against the
// baseline `curl -o FILE` followed by `minisign -V` on the same file, both
// from the same loopback HTTPS server in the same run.
//
//   ostrel-update-bench [--size-mb N (MiB, default 200)] [--rounds N (default 7)]
//
// Prints the median wall times, their ratio (ours / baseline) and our peak
// resident memory against the artifact size. Each side runs as a child
// process so that its peak memory and time are its own.
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "https_server.hpp"
#include "update/download.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// The command goes through the shell, and any non-zero status throws, so a failed key or signature
// step ends the benchmark before anything is timed.
void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    throw std::runtime_error("command failed: " + command);
  }
}

void write_artifact(const fs::path& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> block(1 << 17);
  // Must not be zero: shifts and xors of zero stay zero, and the whole file would be zeros.
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  for (std::size_t written = 0; written < size;) {
    for (auto& word : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      word = x;
    }
    const auto n = std::min(size - written, block.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    written += n;
  }
}

struct Measure {
  double seconds = 0;
  long peak_kib = 0;
};

// Runs `child` in a forked process; its wall time and peak RSS.
template <class F>
Measure in_child(F child) {
  // Taken before the fork, so the cost of starting and reaping the process counts for both sides.
  const auto start = Clock::now();
  const pid_t pid = fork();
  // _exit leaves without running the exit handlers or flushing the stdio buffers inherited from
  // the parent.
  if (pid == 0) _exit(child());
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, where getrusage would merge all children reaped so
  // far. Linux gives ru_maxrss in KiB.
  wait4(pid, &status, 0, &usage);
  Measure m{std::chrono::duration<double>(Clock::now() - start).count(), usage.ru_maxrss};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(fmt::format("a benchmark run failed (status {})", status));
  }
  return m;
}

// Sorts its own copy and needs at least one value. An even count takes the upper middle: of 4
// values, index 2, the third smallest.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void run_bench(const fs::path& dir, std::size_t size, int rounds) {
  fs::create_directories(dir / "pki");

  const ostrel::test::Pki pki(dir / "pki");
  // Set before the forks, so that the downloading children inherit the test CA and the cleared
  // proxy settings.
  setenv("SSL_CERT_FILE", pki.ca_cert.c_str(), 1);
  setenv("SSL_CERT_DIR", pki.dir.c_str(), 1);
  for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    unsetenv(name);
  }

  const fs::path artifact = dir / "artifact.AppImage";
  write_artifact(artifact, size);
  // -W makes a key without a password, so neither this step nor the signing below stops at a
  // prompt.
  run(fmt::format("minisign -G -W -p '{0}/key.pub' -s '{0}/key.sec' >/dev/null 2>&1", dir.string()));
  run(fmt::format("minisign -S -s '{0}/key.sec' -m '{1}' -x '{0}/artifact.minisig' >/dev/null 2>&1", dir.string(),
                  artifact.string()));

  ostrel::test::TestServer server(&pki);
  ostrel::test::Route route;
  route.body_file = artifact;
  server.route("/artifact", route);

  ostrel::update::UpdateRecord record;
  record.download_url = server.url("/artifact");
  // The record carries the whole minisign text files in base64, not just the key and signature
  // values inside them.
  record.signature = ostrel::base64::encode(read_file(dir / "artifact.minisig"));
  record.pubkey = ostrel::base64::encode(read_file(dir / "key.pub"));

  const fs::path copy = dir / "downloaded.AppImage";
  const std::string baseline = fmt::format(
      "curl -sS --fail --cacert '{3}' -o '{0}' '{1}' && minisign -V -q -p '{2}/key.pub' -x "
      "'{2}/artifact.minisig' "
      "-m '{0}'",
      copy.string(), record.download_url, dir.string(), pki.ca_cert.string());

  std::vector<double> ours, theirs;
  long peak_kib = 0;
  for (int round = 0; round < rounds; ++round) {
    // The downloaded bytes die with the child, so no round's memory adds to the next one's peak.
    // On failure the comma expression prints the message and yields 1, which in_child turns into
    // an exception.
    const auto m = in_child([&record] {
      auto bytes = ostrel::update::download(record, nullptr, nullptr);
      return bytes ? 0 : (fmt::print(stderr, "download failed: {}\n", bytes.error().message), 1);
    });
    ours.push_back(m.seconds);
    // Times are reported as medians, but memory as the worst round.
    peak_kib = std::max(peak_kib, m.peak_kib);
    // system() returns a wait status, not an exit code: a command exiting with 1 gives 256, which
    // _exit would cut to 0. Hence the mapping to 0 or 1.
    theirs.push_back(in_child([&baseline] { return std::system(baseline.c_str()) == 0 ? 0 : 1; }).seconds);
    // Lets curl create the file afresh each round rather than overwrite the last one.
    fs::remove(copy);
  }

  const double ours_s = median(ours), base_s = median(theirs);
  const double artifact_mib = static_cast<double>(size) / (1024.0 * 1024.0);
  const double peak_mib = static_cast<double>(peak_kib) / 1024.0;
  fmt::print("artifact: {:.1f} MiB, {} rounds (medians)\n", artifact_mib, rounds);
  fmt::print("ours (download + verify in memory): {:.3f} s\n", ours_s);
  fmt::print("baseline (curl -o FILE; minisign -V): {:.3f} s\n", base_s);
  fmt::print("time ratio ours/baseline: {:.3f} (goal <= 0.8)\n", ours_s / base_s);
  fmt::print("our peak RSS: {:.1f} MiB = artifact + {:.1f} MiB (goal <= artifact + 64 MiB)\n", peak_mib,
             peak_mib - artifact_mib);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t size_mb = 200;
  int rounds = 7;
  // Options are read in pairs; a last flag without a value and unknown names are passed over.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--size-mb") == 0) size_mb = std::stoul(argv[i + 1]);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::stoi(argv[i + 1]);
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ostrel-update-bench-XXXXXX";
  // mkdtemp writes the chosen name into the string, which from here on is the directory's path.
  if (!mkdtemp(pattern.data())) return 1;
  int status = 0;
  try {
    // At least one round, since median needs a value.
    run_bench(pattern, size_mb * 1024 * 1024, std::max(rounds, 1));
  } catch (const std::exception& e) {
    fmt::print(stderr, "{}\n", e.what());
    status = 1;
  }
  // With an error code, a failed clean-up neither throws nor changes the exit status.
  std::error_code ignored;
  fs::remove_all(pattern, ignored);
  return status;
}
