#include "core/base64.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>

namespace ostrel::base64 {

namespace {
constexpr int k_variant = sodium_base64_VARIANT_ORIGINAL;

// libsodium 1.0.18 decodes bytes from 0x80 up as if they were letters of the
// alphabet, so the alphabet is checked here before it sees the text.
bool is_alphabet_or_padding(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

// libsodium's codec needs no initialisation, but make sure of it once anyway
// so that a later use of the library from here is safe too.
void ensure_sodium() {
  static const int k_init = sodium_init();
  (void)k_init;
}
}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  ensure_sodium();
  std::string out(sodium_base64_encoded_len(bytes.size(), k_variant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), k_variant);
  out.pop_back();  // the terminating NUL written by libsodium
  return out;
}

std::string encode(std::string_view bytes) {
  return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<std::vector<std::uint8_t>> decode(std::string_view text) {
  if (text.empty()) return std::vector<std::uint8_t>{};
  ensure_sodium();
  if (text.size() % 4 != 0) {
    return fail(fmt::format("Invalid base64 length {}: it must be a multiple of 4", text.size()));
  }
  std::vector<std::uint8_t> out(text.size() / 4 * 3);
  std::size_t written = 0;
  // No `ignore` set and no end pointer: any character outside the alphabet,
  // misplaced padding or non-zero trailing bits make the call fail.
  if (!std::ranges::all_of(text, is_alphabet_or_padding) ||
      sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &written, nullptr, k_variant) != 0) {
    return fail(
        "Invalid base64 text: a character outside the alphabet, wrong padding or "
        "non-canonical trailing bits");
  }
  out.resize(written);
  return out;
}

}  // namespace ostrel::base64
