/*
 * Treats each four-byte group as a big-endian number written as five base-85 digits, most
 * significant first. Both directions rest on one alphabet, which decoding reads through a reverse
 * table built from it at compile time. Bad input yields nothing rather than a partial result;
 * empty input yields an empty one.
 */
#include "core/z85.hpp"

#include <array>

namespace ostrel::z85 {
namespace {

constexpr std::string_view k_alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

constexpr std::array<int, 256> make_reverse() {
  std::array<int, 256> table{};
  // Zero cannot mark a byte outside the alphabet, because it is the digit value of '0'.
  for (auto& v : table) v = -1;
  for (std::size_t i = 0; i < k_alphabet.size(); ++i)
    table[static_cast<unsigned char>(k_alphabet[i])] = static_cast<int>(i);
  return table;
}
constexpr auto k_reverse = make_reverse();

}  // namespace

std::optional<std::string> encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    std::array<char, 5> block{};
    // Remainders come out lowest digit first, so the block fills from its end: bytes 00 00 00 56
    // (hex) make 86, written "00011".
    for (std::size_t j = block.size(); j-- > 0;) {
      block[j] = k_alphabet[value % 85];
      value /= 85;
    }
    out.append(block.data(), block.size());
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
  if (text.size() % 5 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    // 64 bits wide because five digits can exceed 32: "#####" gives 4437053124, which would wrap
    // and slip past the range check below.
    std::uint64_t value = 0;
    for (std::size_t j = 0; j < 5; ++j) {
      int digit = k_reverse[static_cast<unsigned char>(text[i + j])];
      if (digit < 0) return std::nullopt;
      value = value * 85 + static_cast<std::uint64_t>(digit);
    }
    if (value > 0xFFFFFFFFu) return std::nullopt;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
  }
  return out;
}

}  // namespace ostrel::z85
