/*
 * Keeps a password in a growable heap buffer, zeroed by grow() and wipe() before they release it,
 * and tidies the text a dialog printed. Raw output goes through decode_utf8_lossy into a new
 * buffer, and trim_unicode_space then narrows a view of that buffer. Decoding has to come first,
 * since the trimming helpers do not check the byte sequences they read.
 */
#include "update/install_secret.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/utf8.hpp"

namespace ostrel::update::detail {
namespace {

constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

// `s` must be one whole, valid sequence. C2 A0 gives (0x02 << 6) | 0x20 = 0xA0, the no-break
// space.
std::uint32_t code_point(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[i])); };
  switch (s.size()) {
    case 1:
      return b(0);
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

bool is_unicode_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::size_t sequence_length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

}  // namespace

// Size and capacity are zeroed along with the pointer, so the source is left empty and can be
// appended to again.
SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : m_data(std::move(other.m_data)),
      m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    wipe();
    m_data = std::move(other.m_data);
    m_size = std::exchange(other.m_size, 0);
    m_capacity = std::exchange(other.m_capacity, 0);
  }
  return *this;
}

void SecretBytes::wipe() {
  if (m_data) sodium_memzero(m_data.get(), m_capacity);
  m_data.reset();
  m_size = 0;
  m_capacity = 0;
}

void SecretBytes::grow(std::size_t needed) {
  // At least doubling keeps repeated appends cheap: a first 10 bytes allocate 256, and needing 300
  // then gives 512.
  auto capacity = std::max<std::size_t>({needed, m_capacity * 2, 256});
  auto data = std::make_unique<char[]>(capacity);  // NOLINT(modernize-avoid-c-arrays): wiped by hand, never copied
  if (m_size != 0) std::memcpy(data.get(), m_data.get(), m_size);
  // Freed memory can keep its contents, so the old copy is cleared before the assignment below
  // releases it.
  if (m_data) sodium_memzero(m_data.get(), m_capacity);
  m_data = std::move(data);
  m_capacity = capacity;
}

void SecretBytes::append(std::string_view bytes) {
  if (bytes.empty()) return;
  if (m_size + bytes.size() > m_capacity) grow(m_size + bytes.size());
  std::memcpy(m_data.get() + m_size, bytes.data(), bytes.size());
  m_size += bytes.size();
}

SecretBytes decode_utf8_lossy(std::string_view bytes) {
  SecretBytes out;
  while (!bytes.empty()) {
    std::size_t consumed = 0;
    std::size_t length = utf8::valid_sequence(bytes, consumed);
    if (length == 0) {
      out.append(k_replacement);
      bytes.remove_prefix(consumed);
    } else {
      out.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
    }
  }
  return out;
}

// The result points into `text` and owns nothing, so it must be used while that buffer lives.
std::string_view trim_unicode_space(std::string_view text) {
  while (!text.empty()) {
    std::size_t length = std::min(sequence_length(static_cast<std::uint8_t>(text.front())), text.size());
    if (!is_unicode_space(code_point(text.substr(0, length)))) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    // Steps back over continuation bytes to the lead byte: for a trailing E3 80 80 (U+3000),
    // `start` moves back two from the last byte.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    if (!is_unicode_space(code_point(text.substr(start)))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

}  // namespace ostrel::update::detail
