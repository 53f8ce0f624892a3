#pragma once
// Memory for the password of a package install: grown without leaving
// copies behind and wiped with sodium_memzero when released.
#include <cstddef>
#include <memory>
#include <string_view>

namespace ostrel::update::detail {

class SecretBytes {
 public:
  SecretBytes() = default;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  ~SecretBytes() { wipe(); }

  void append(std::string_view bytes);
  // Wipes the content and frees the memory.
  void wipe();
  [[nodiscard]] std::string_view view() const { return {m_data.get(), m_size}; }

 private:
  void grow(std::size_t needed);

  // A plain buffer, not a std::vector or std::string, so that no reallocation
  // leaves an unwiped copy of the secret behind.
  std::unique_ptr<char[]> m_data;  // NOLINT(modernize-avoid-c-arrays)
  std::size_t m_size = 0;
  std::size_t m_capacity = 0;
};

// `bytes` as UTF-8 with every invalid sequence replaced by U+FFFD (each
// maximal invalid prefix counts once, as the Unicode standard recommends).
[[nodiscard]] SecretBytes decode_utf8_lossy(std::string_view bytes);

// `text` (valid UTF-8) without leading and trailing Unicode white space.
[[nodiscard]] std::string_view trim_unicode_space(std::string_view text);

}  // namespace ostrel::update::detail
