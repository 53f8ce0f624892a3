// The window-record reader on any JSON value: it answers a record or a
// failure, and never throws or crashes.
#include "config/window_config.hpp"
#include "support/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto record = ostrel::fuzz::parse_json(ostrel::fuzz::as_text(data, size));
  if (!record) return 0;
  (void)ostrel::config::window_config_from_json(*record);
  return 0;
}
