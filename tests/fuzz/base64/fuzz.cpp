// base64 decoding of any text: a decoded result encodes back to the same
// text (the decoder accepts canonical text only), and encoding any bytes
// decodes back to them.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto decoded = ostrel::base64::decode(text)) {
    if (ostrel::base64::encode(*decoded) != text) std::abort();
  }
  const auto encoded = ostrel::base64::encode(text);
  auto round_trip = ostrel::base64::decode(encoded);
  if (!round_trip || std::string_view(reinterpret_cast<const char*>(round_trip->data()), round_trip->size()) != text)
    std::abort();
  return 0;
}
