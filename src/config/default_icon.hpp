#pragma once
// The default window icon: 32x32 pixels, 8-bit RGBA, row by row, fully
// opaque. Decoded from icons/32x32.png at build time (tools/embed_icon.cpp).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ostrel::config {

inline constexpr int k_default_icon_size = 32;
inline constexpr std::size_t k_default_icon_bytes = std::size_t{32} * 32 * 4;

extern const std::array<std::uint8_t, k_default_icon_bytes> k_default_icon_rgba;

struct WindowIcon {
  std::span<const std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};

[[nodiscard]] inline WindowIcon default_window_icon() {
  return WindowIcon{k_default_icon_rgba, k_default_icon_size, k_default_icon_size};
}

}  // namespace ostrel::config
