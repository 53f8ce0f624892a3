// Download and verification against a loopback https server, with artifacts
// signed by the real minisign tool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base64.hpp"
#include "release_fixture.hpp"
#include "update/download.hpp"

namespace {

using namespace ostrel;
using namespace ostrel::update;
using test::Route;

// Records what the two callbacks of a download report. Both lambdas capture `this`, so the object
// must stay in place and outlive the call. Because a chunk is expected only while `finished` is 0,
// an object that has seen a finish can't serve a second download.
struct Progress {
  std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>> chunks;
  int finished = 0;
  // A snapshot of the chunk count taken inside the finish callback. Comparing it with the final
  // count shows whether the finish really came after the last chunk.
  std::size_t chunks_at_finish = 0;

  ChunkCallback chunk() {
    return [this](std::size_t length, std::optional<std::uint64_t> total) {
      EXPECT_EQ(finished, 0) << "a chunk arrived after the finish callback";
      chunks.emplace_back(length, total);
    };
  }
  FinishCallback finish() {
    return [this] {
      ++finished;
      chunks_at_finish = chunks.size();
    };
  }
  [[nodiscard]] std::size_t received() const {
    std::size_t sum = 0;
    for (const auto& c : chunks) sum += c.first;
    return sum;
  }
};

class Download : public test::ReleaseSuite {
 protected:
  // Fills the buffer with the low byte of each state of a 32-bit xorshift generator. The seed is
  // fixed, so equal sizes give equal bytes on every run, and a shorter payload is a prefix of a
  // longer one. The seed must not be zero, since shifts and xors would then yield zeros for ever.
  static std::string payload(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t x = 2463534242u;
    for (auto& c : bytes) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x);
    }
    return bytes;
  }
};

TEST_F(Download, StreamsReportsAndVerifies) {
  // 3,145,745 bytes: large enough to be expected in more than one chunk, and not a round size, so
  // the last piece has to be counted exactly.
  const std::string bytes = payload(3 * 1024 * 1024 + 17);
  auto record = publish("/dl/good", bytes);
  Progress progress;
  auto result = download(record, progress.chunk(), progress.finish());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(std::string(result->begin(), result->end()), bytes);
  EXPECT_GT(progress.chunks.size(), 1u);
  EXPECT_EQ(progress.received(), bytes.size());
  // The second callback argument is the size of the whole body and stays the same for every chunk;
  // it is not what remains.
  for (const auto& c : progress.chunks) EXPECT_EQ(c.second, bytes.size());
  EXPECT_EQ(progress.finished, 1);
  EXPECT_EQ(progress.chunks_at_finish, progress.chunks.size());

  const auto seen = requests_for(https(), "/dl/good");
  // Fatal on a mismatch, because the lines below index `seen[0]`.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["headers"]["Accept"], "application/octet-stream");
  EXPECT_EQ(seen[0]["headers"]["User-Agent"], "shell-updater/2.10.0");
}

TEST_F(Download, LegacySignaturesAreAccepted) {
  auto record = publish("/dl/legacy", payload(200000), {}, true);
  Progress progress;
  auto result = download(record, progress.chunk(), progress.finish());
  ASSERT_TRUE(result) << result.error().message;
}

TEST_F(Download, AnErrorStatusIsReportedWithItsPhrase) {
  auto record = publish("/dl/exists", payload(10));
  // The record stays validly signed and only its URL points at a path with no route, so the status
  // alone can cause the failure.
  record.download_url = https().url("/dl/absent");
  Progress progress;
  auto result = download(record, progress.chunk(), progress.finish());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Failure::DownloadStatus);
  EXPECT_EQ(result.error().message, "`Download request failed with status: 404 Not Found`");
  EXPECT_TRUE(progress.chunks.empty());
  EXPECT_EQ(progress.finished, 0);
}

TEST_F(Download, TheTotalIsTheContentLengthOnlyWhenItIsAPlainNumber) {
  const std::string bytes = payload(700000);
  const std::string size = std::to_string(bytes.size());
  // Each mode is the header text to send, paired with the total the callback must see. A leading
  // plus is accepted, so "+700000" gives 700000, while "+-12" and "abc" give no total. A missing
  // or unreadable length must not fail the download: the body still arrives whole and verifies.
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases{{"omit", std::nullopt},
                                                                                {"abc", std::nullopt},
                                                                                {"+-12", std::nullopt},
                                                                                {"+" + size, bytes.size()},
                                                                                {size, bytes.size()}};
  for (const auto& [mode, total] : cases) {
    Route route;
    route.content_length = mode;
    auto record = publish("/dl/length-" + mode, bytes, route);
    Progress progress;
    auto result = download(record, progress.chunk(), progress.finish());
    ASSERT_TRUE(result) << mode << ": " << result.error().message;
    EXPECT_EQ(result->size(), bytes.size()) << mode;
    // Without this, the loop below would pass without checking a single total if no chunk had
    // arrived.
    ASSERT_FALSE(progress.chunks.empty());
    for (const auto& c : progress.chunks) EXPECT_EQ(c.second, total) << mode;
  }
}

TEST_F(Download, ABodyShorterThanAnnouncedIsAStreamFailure) {
  Route route;
  // The 1000 bytes served are the complete signed artifact, so their signature would verify. Only
  // the shortfall against the announced 9,999,999 can fail the call, and it must do so before the
  // finish callback.
  route.content_length = "9999999";
  auto record = publish("/dl/short", payload(1000), route);
  Progress progress;
  auto result = download(record, progress.chunk(), progress.finish());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Failure::Transport);
  EXPECT_EQ(progress.finished, 0);
}

TEST_F(Download, OneAlteredByteFailsVerification) {
  std::string bytes = payload(500000);
  auto record = publish("/dl/altered-original", bytes);
  // Flips one bit in the middle of the body after the original was signed. The size is unchanged,
  // so no length check can notice it.
  bytes[250000] = static_cast<char>(bytes[250000] ^ 0x40);
  const auto altered = root() / "altered";
  test::write_file(altered, bytes);
  Route route;
  route.body_file = altered;
  https().route("/dl/altered", route);
  record.download_url = https().url("/dl/altered");
  Progress progress;
  auto result = download(record, progress.chunk(), progress.finish());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Failure::Signature);
  EXPECT_EQ(progress.finished, 1);  // verification comes after the finish callback
}

TEST_F(Download, AnotherKeysSignatureFails) {
  test::MinisignKey other(root() / "other-key");
  auto record = publish("/dl/other", payload(1000));
  // `last_file()` follows the latest `publish`, so the signing has to come after it. The record
  // keeps the suite's public key, which doesn't match this signature.
  record.signature = other.sign(last_file());
  Progress progress;
  auto result = download(record, progress.chunk(), progress.finish());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Failure::Signature);
}

TEST_F(Download, ATamperedTrustedCommentFails) {
  const std::string bytes = payload(4000);
  auto record = publish("/dl/comment", bytes);
  auto text = base64::decode(record.signature);
  ASSERT_TRUE(text);
  std::string sig(text->begin(), text->end());
  // The leading newline matters: "trusted comment: " is also found inside "untrusted comment: ".
  // The newline and the 17 characters of the label make 18, so the "x" inserted at `at + 18`
  // becomes the first character of the comment's text. The signature over the artifact itself is
  // left intact.
  const auto at = sig.find("\ntrusted comment: ");
  ASSERT_NE(at, std::string::npos);
  sig.insert(at + 18, "x");
  record.signature = base64::encode(sig);
  Progress progress;
  auto result = download(record, progress.chunk(), progress.finish());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Failure::Signature);
}

// The signature of one release replayed under a newer manifest version
// verifies over the bytes; the version its trusted comment names does not
// match, and that refuses it after the body, like any failed verification.
TEST_F(Download, ASignatureMadeForAnotherVersionIsRefused) {
  struct Case {
    const char* what;
    std::string comment;
    std::optional<std::string> refused;  // the failure text, or none: installed
  };
  // A comment without a version field is accepted, but one that is present must match fully, build
  // metadata included: 1.28.0+2 is refused for 1.28.0 although both have the same SemVer
  // precedence.
  const std::vector<Case> cases{
      {"the offered version", "timestamp:1700000000\tfile:Ostrel.AppImage\thashed\tversion:1.28.0", std::nullopt},
      {"no version field, as signed before", "timestamp:1700000000\tfile:Ostrel.AppImage\thashed", std::nullopt},
      {"an older version", "timestamp:1700000000\tfile:Ostrel.AppImage\thashed\tversion:1.27.1",
       "the signature was made for version 1.27.1, not for the offered version 1.28.0"},
      {"the same version with other build metadata", "version:1.28.0+2",
       "the signature was made for version 1.28.0+2, not for the offered version 1.28.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto record = publish("/dl/version", payload(5000));
    // Signs the file just published again, with this row's comment, so the signature is valid over
    // the bytes and only the named version differs between rows.
    record.signature = key().sign(last_file(), false, c.comment);
    Progress progress;
    auto result = download(record, progress.chunk(), progress.finish());
    if (!c.refused) {
      EXPECT_TRUE(result) << result.error().message;
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Failure::Signature);
    EXPECT_EQ(result.error().message, *c.refused);
    EXPECT_EQ(progress.finished, 1);
  }
}

TEST_F(Download, UndecodableSignaturesFailAfterTheBody) {
  auto record = publish("/dl/undecodable", payload(3000));
  // Valid base64 whose decoded bytes are not UTF-8, as 0xff can't occur there. It gets past the
  // base64 step and fails at the text step.
  const std::string not_utf8 = base64::encode(std::string("\xff\xfe signature"));
  struct Case {
    std::string signature;
    std::string pubkey;
    Failure kind;
  };
  // Each row breaks one input at a different step: decoded bytes that aren't text, characters
  // outside the base64 alphabet, the same bad text as the public key, and readable text that lacks
  // the lines of a signature.
  const std::vector<Case> cases{
      {not_utf8, record.pubkey, Failure::BadSignatureText},
      {"%%%", record.pubkey, Failure::BadBase64},
      {record.signature, not_utf8, Failure::BadSignatureText},
      {base64::encode(std::string("one line")), record.pubkey, Failure::Signature},
  };
  for (const auto& c : cases) {
    UpdateRecord r = record;
    r.signature = c.signature;
    r.pubkey = c.pubkey;
    Progress progress;
    auto result = download(r, progress.chunk(), progress.finish());
    ASSERT_FALSE(result) << c.signature;
    EXPECT_EQ(result.error().kind, c.kind) << c.signature;
    EXPECT_EQ(progress.finished, 1) << c.signature;
  }
  // Also shows that both callbacks may be null. The message quotes the signature as the record
  // holds it, still in base64.
  UpdateRecord r = record;
  r.signature = not_utf8;
  auto result = download(r, nullptr, nullptr);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "The signature " + not_utf8 +
                                        " could not be decoded, please check if it is a valid base64 string. The "
                                        "signature must be the contents of the `.sig` file generated by the Shell "
                                        "bundler, as a string.");
}

TEST_F(Download, ARedirectToPlainHttpIsRefused) {
  const std::string bytes = payload(2000);
  auto record = publish("/dl/plain-target", bytes);
  Route plain;
  plain.body_file = root() / "plain-artifact";
  // The plain-http target serves the same bytes that were signed, so the second download can
  // verify once the redirect is allowed.
  test::write_file(*plain.body_file, bytes);
  http().route("/dl/plain", plain);
  Route redirect;
  redirect.status = 307;
  redirect.location = http().url("/dl/plain");
  https().route("/dl/to-plain", redirect);
  record.download_url = https().url("/dl/to-plain");

  Progress progress;
  auto refused = download(record, progress.chunk(), progress.finish());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Failure::Transport);
  // The refusal comes before the plain server is contacted, not after a response from it.
  EXPECT_TRUE(requests_for(http(), "/dl/plain").empty());
  EXPECT_EQ(progress.finished, 0);

  // Only this flag changes between the two runs. `progress` can be used again because the refused
  // run never reached its finish callback.
  record.insecure_transport = true;
  auto allowed = download(record, progress.chunk(), progress.finish());
  ASSERT_TRUE(allowed) << allowed.error().message;
}

TEST_F(Download, AnHttpsRedirectIsFollowed) {
  const std::string bytes = payload(5000);
  auto record = publish("/dl/final", bytes);
  Route redirect;
  redirect.status = 302;
  // A relative location, resolved against the https URL that was asked, so the redirect stays on
  // the same server.
  redirect.location = "/dl/final";
  redirect.body = "redirect body that must not reach the buffer";
  https().route("/dl/moved", redirect);
  record.download_url = https().url("/dl/moved");
  Progress progress;
  auto result = download(record, progress.chunk(), progress.finish());
  ASSERT_TRUE(result) << result.error().message;
  // Counts only the final artifact's 5000 bytes; had the redirect's own body reached the chunk
  // callback, the sum would be larger.
  EXPECT_EQ(progress.received(), bytes.size());
}

}  // namespace
