// The download buffer and its background prehash: every byte reaches the
// verifier in order, whatever the chunking and however the space was
// reserved (the buffer may have to grow while the hasher follows it).
#include "update/artifact_buffer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "release_kit.hpp"
#include "update/minisign.hpp"

namespace {

using namespace ostrel;
using namespace ostrel::update;

class ArtifactBufferTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_env = new test::IsolatedEnvironment;
    test::MinisignKey key(s_env->root() / "keys");
    s_data = new std::vector<std::uint8_t>(5 * 1024 * 1024 + 3);
    std::mt19937 random(7);
    for (auto& b : *s_data) b = static_cast<std::uint8_t>(random());
    const auto file = s_env->root() / "payload.bin";
    test::write_file(file, std::string(s_data->begin(), s_data->end()));
    s_pubkey = new std::string(key.pubkey_base64());
    s_prehashed = new std::string(key.sign(file));
    s_legacy = new std::string(key.sign(file, true));
  }
  static void TearDownTestSuite() {
    delete s_legacy;
    delete s_prehashed;
    delete s_pubkey;
    delete s_data;
    delete s_env;
  }

  // Feeds the data in chunks of the given sizes (cycled), after reserving
  // `reserve` bytes and announcing `announced` bytes when set; the bytes
  // must come out whole and verify.
  // `slow` pauses after the reservation and now and then between chunks, as
  // a network does, so that the hasher waits for data it has not got yet.
  static void feed(const std::string& signature, const std::vector<std::size_t>& sizes,
                   std::optional<std::size_t> reserve, bool slow = false,
                   std::optional<std::size_t> announced = std::nullopt) {
    const auto pause = [slow] {
      if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    auto verifier = minisign::Verifier::create(*s_pubkey, signature);
    ASSERT_TRUE(verifier) << verifier.error().message;
    ArtifactBuffer buffer(&*verifier);
    if (reserve) buffer.reserve(*reserve);
    if (announced) buffer.expect(*announced);
    pause();
    const std::span<const std::uint8_t> all(*s_data);
    std::size_t at = 0;
    for (std::size_t i = 0; at < all.size(); ++i) {
      const std::size_t n = std::min(sizes[i % sizes.size()], all.size() - at);
      buffer.append(all.subspan(at, n));
      at += n;
      if (i % 64 == 0) pause();
    }
    const auto bytes = buffer.take();
    ASSERT_EQ(bytes, *s_data);
    auto verified = verifier->finish(bytes);
    EXPECT_TRUE(verified) << verified.error().message;
  }

  static inline test::IsolatedEnvironment* s_env = nullptr;
  static inline std::vector<std::uint8_t>* s_data = nullptr;
  static inline std::string* s_pubkey = nullptr;
  static inline std::string* s_prehashed = nullptr;
  static inline std::string* s_legacy = nullptr;
};

TEST_F(ArtifactBufferTest, EveryChunkingAndReservationVerifies) {
  const std::size_t size = s_data->size();
  const std::vector<std::vector<std::size_t>> chunkings{{262144}, {16384}, {1, 7, 4096, 300000, 13}, {size}, {1000003}};
  const std::vector<std::optional<std::size_t>> reservations{std::nullopt, size, size / 3,
                                                             size + (std::size_t{40} << 20), 0};
  for (int round = 0; round < 3; ++round) {
    for (const auto& sizes : chunkings) {
      for (const auto& reserve : reservations) {
        SCOPED_TRACE(::testing::Message()
                     << "first chunk " << sizes[0] << ", reserve " << (reserve ? std::to_string(*reserve) : "none"));
        feed(*s_prehashed, sizes, reserve);
      }
    }
  }
}

TEST_F(ArtifactBufferTest, ASlowProducerVerifies) {
  const std::size_t size = s_data->size();
  for (const auto& reserve : std::vector<std::optional<std::size_t>>{std::nullopt, size, size / 2}) {
    feed(*s_prehashed, {262144}, reserve, true);
    feed(*s_prehashed, {16384}, reserve, true);
  }
}

// Honest or not, an announced total only steers how the space grows while
// the hasher follows and faults it in ahead; every byte still verifies.
TEST_F(ArtifactBufferTest, AnyAnnouncedTotalVerifies) {
  const std::size_t size = s_data->size();
  const std::vector<std::size_t> totals{size, size / 3, size - 1, 2 * size, std::size_t{1} << 30, 0};
  for (const auto total : totals) {
    for (const auto& sizes : std::vector<std::vector<std::size_t>>{{262144}, {1, 7, 4096, 300000, 13}}) {
      SCOPED_TRACE(::testing::Message() << "announced " << total << ", first chunk " << sizes[0]);
      feed(*s_prehashed, sizes, std::nullopt, false, total);
      feed(*s_legacy, sizes, std::nullopt, false, total);
    }
  }
}

TEST_F(ArtifactBufferTest, LegacySignaturesNeedNoStream) {
  feed(*s_legacy, {65536}, s_data->size());
  feed(*s_legacy, {4096}, std::nullopt);
}

TEST_F(ArtifactBufferTest, AMissingByteIsNoticed) {
  auto verifier = minisign::Verifier::create(*s_pubkey, *s_prehashed);
  ASSERT_TRUE(verifier);
  ArtifactBuffer buffer(&*verifier);
  buffer.reserve(s_data->size());
  const std::span<const std::uint8_t> all(*s_data);
  buffer.append(all.first(1000));
  buffer.append(all.subspan(1001));
  const auto bytes = buffer.take();
  EXPECT_EQ(bytes.size(), s_data->size() - 1);
  EXPECT_FALSE(verifier->finish(bytes));
}

TEST_F(ArtifactBufferTest, WithoutAVerifierItOnlyCollects) {
  ArtifactBuffer buffer(nullptr);
  buffer.reserve(10);
  const std::span<const std::uint8_t> all(*s_data);
  buffer.append(all.first(100));
  EXPECT_EQ(buffer.take(), std::vector<std::uint8_t>(all.begin(), all.begin() + 100));
}

}  // namespace
