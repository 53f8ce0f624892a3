#include "config/bundle_marker.hpp"

#include <array>
#include <cstring>

namespace ostrel::config {
namespace {

template <std::size_t N>
// Takes the string literal itself so that its length is known at compile time.
consteval std::array<char, N - 1> without_terminator(const char (&text)[N]) {  // NOLINT(modernize-avoid-c-arrays)
  std::array<char, N - 1> out{};
  for (std::size_t i = 0; i + 1 < N; ++i) out[i] = text[i];
  return out;
}

}  // namespace

// Non-const and externally visible, so it lands in writable .data and is
// never merged with string literals; `used` keeps it even where nothing
// reads it directly.
[[gnu::used]] constinit std::array<char, k_bundle_marker_size> ostrel_bundle_type_marker =
    without_terminator("__SHELL_BUNDLE_TYPE_VAR_APP");

std::string current_bundle_marker() {
  const char* bytes = ostrel_bundle_type_marker.data();
  // The packaging step changes these bytes after linking: hide the address
  // from the optimiser so it cannot fold the built-in value into the code.
  asm volatile("" : "+r"(bytes) : : "memory");
  std::string copy(k_bundle_marker_size, '\0');
  std::memcpy(copy.data(), bytes, k_bundle_marker_size);
  return copy;
}

std::optional<BundleType> current_bundle_type() { return bundle_type_from_marker(current_bundle_marker()); }

}  // namespace ostrel::config
