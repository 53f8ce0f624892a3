// base64 decoding of any text: a decoded result encodes back to the same
// text (the decoder accepts canonical text only), and encoding any bytes
// decodes back to them.
#include <cstdint>
#include <string_view>

#include "core/base64.hpp"
#include "support/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = ostrel::fuzz::as_text(data, size);
  if (auto decoded = ostrel::base64::decode(text)) OSTREL_FUZZ_CHECK(ostrel::base64::encode(*decoded) == text);
  const auto encoded = ostrel::base64::encode(text);
  auto round_trip = ostrel::base64::decode(encoded);
  OSTREL_FUZZ_CHECK(round_trip && ostrel::fuzz::as_text(round_trip->data(), round_trip->size()) == text);
  return 0;
}
