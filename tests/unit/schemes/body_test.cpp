/*
 * Checks that read_to_end returns a stream's remaining bytes unchanged, whether it can seek or
 * not. The seekable cases wrap a byte vector in a GLib memory stream; the others read a pipe that
 * a second thread fills. The expected bytes come from pattern, so lost or reordered chunks show up
 * as a mismatch. A failing descriptor and a null stream cover the two special results.
 */
#include "schemes/body.hpp"

#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <thread>

#include "core/owners.hpp"

namespace ostrel::schemes {
namespace {

// Every byte value, repeated and shifted so that misplaced chunks show.
std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  // Adding i / 256 makes each block of 256 start one higher than the last: bytes[255] is 255,
  // bytes[256] is 1, bytes[512] is 2.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i + i / 256) % 256);
  return bytes;
}

GObjectPtr<GInputStream> memory_stream(const std::vector<std::uint8_t>& bytes) {
  GBytesPtr gbytes(g_bytes_new(bytes.data(), bytes.size()));
  // The stream keeps its own reference to the GBytes, so releasing gbytes on return leaves the
  // data alive.
  return GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(gbytes.get()));
}

TEST(ReadToEnd, ReadsSeekableStreamsWhole) {
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{3 * 1024 * 1024 + 5}}) {
    const auto bytes = pattern(size);
    auto stream = memory_stream(bytes);
    const auto body = read_to_end(stream.get());
    ASSERT_TRUE(body) << size;
    EXPECT_EQ(*body, bytes) << size;
  }
}

TEST(ReadToEnd, StartsAtTheCurrentPosition) {
  const auto bytes = pattern(1000);
  auto stream = memory_stream(bytes);
  ASSERT_TRUE(g_seekable_seek(G_SEEKABLE(stream.get()), 100, G_SEEK_SET, nullptr, nullptr));
  const auto body = read_to_end(stream.get());
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, std::vector<std::uint8_t>(bytes.begin() + 100, bytes.end()));
}

TEST(ReadToEnd, ReadsUnseekableStreamsAcrossManyChunks) {
  // Sizes around the first read (16 KiB, on the stack), the first heap chunk
  // after it (64 KiB), the end of the second one, and past several of the
  // largest chunks (8 MiB, first used after about 8 MiB).
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{16383}, std::size_t{16384}, std::size_t{16385}, std::size_t{81919},
        std::size_t{81920}, std::size_t{81921}, std::size_t{65535}, std::size_t{65536}, std::size_t{65537},
        std::size_t{196608}, std::size_t{20 * 1024 * 1024 + 3}}) {
    std::array<int, 2> fds{};
    ASSERT_EQ(pipe(fds.data()), 0);
    const auto bytes = pattern(size);
    // A pipe holds a limited amount, so the larger sizes would block forever if written before the
    // reading starts.
    std::thread writer([&] {
      std::size_t written = 0;
      while (written < bytes.size()) {
        const auto n = write(fds[1], bytes.data() + written, std::min<std::size_t>(bytes.size() - written, 7000));
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
      }
      // Closing the write end is what gives the reader its end of stream.
      close(fds[1]);
    });
    auto stream = GObjectPtr<GInputStream>::adopt(g_unix_input_stream_new(fds[0], TRUE));
    ASSERT_FALSE(G_IS_SEEKABLE(stream.get()) && g_seekable_can_seek(G_SEEKABLE(stream.get())));
    const auto body = read_to_end(stream.get());
    // Joined before the assertions on body, because a failed ASSERT returns and destroying a
    // joinable thread ends the process.
    writer.join();
    ASSERT_TRUE(body) << size;
    EXPECT_EQ(body->size(), size);
    EXPECT_TRUE(*body == bytes) << size;
  }
}

TEST(ReadToEnd, ReportsReadErrorsAndTakesNoStreamAsEmpty) {
  std::array<int, 2> fds{};
  ASSERT_EQ(pipe(fds.data()), 0);
  close(fds[0]);
  close(fds[1]);
  // The descriptor is already closed, so reading fails; FALSE keeps the stream from closing that
  // number again.
  auto broken = GObjectPtr<GInputStream>::adopt(g_unix_input_stream_new(fds[0], FALSE));
  const auto failed = read_to_end(broken.get());
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().message.empty());

  const auto none = read_to_end(nullptr);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace ostrel::schemes
