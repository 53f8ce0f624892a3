/*
 * Fills byte buffers from the kernel's random source and builds 32-bit numbers and alphanumeric
 * strings on top. Both generators draw through fill_random, which loops over getrandom and hands
 * the rest to the device reader on ENOSYS. fill_random reports failure as a Result, while the
 * generators, having no error to return, abort.
 */
#include "core/random.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <fmt/core.h>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ostrel {
namespace {

Result<void> fill_from_device(std::span<std::uint8_t> out) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("failed to open /dev/urandom: {}", std::strerror(errno)));
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first, since close may overwrite errno before the message is built.
      int err = errno;
      ::close(fd);
      return fail(fmt::format("failed to read /dev/urandom: {}", std::strerror(err)));
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return {};
}

}  // namespace

Result<void> fill_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Only the bytes still missing go to the device, so what getrandom already wrote stays.
      if (errno == ENOSYS) return fill_from_device(out.subspan(done));
      return fail(fmt::format("getrandom failed: {}", std::strerror(errno)));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::uint32_t random_u32() {
  std::array<std::uint8_t, 4> bytes{};
  if (!fill_random(bytes)) std::abort();
  std::uint32_t value;
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

std::string random_alphanumeric(std::size_t count) {
  static constexpr std::string_view k_chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr auto k_n = static_cast<std::uint8_t>(k_chars.size());  // 62
  std::string out;
  out.reserve(count);
  std::vector<std::uint8_t> pool(count * 2 + 8);
  while (out.size() < count) {
    if (!fill_random(pool)) std::abort();
    for (std::uint8_t b : pool) {
      // Rejection sampling keeps every character equally likely.
      if (b >= 248) continue;
      // Bytes 0 to 247 are four full rounds of 62, so four values reach each character: 0, 62, 124
      // and 186 all give 'A'.
      out.push_back(k_chars[b % k_n]);
      if (out.size() == count) break;
    }
  }
  return out;
}

}  // namespace ostrel
