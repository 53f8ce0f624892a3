// The Content-Length rule against a plain reading of it: spaces and tabs
// around the value are dropped, then an optional "+" and decimal digits
// that fit in 64 bits make the length; anything else makes none.
#include <cstdint>
#include <optional>

#include "support/fuzz_input.hpp"
#include "update/http_rules.hpp"

namespace {

std::optional<std::uint64_t> reference(std::string_view raw) {
  for (char c : raw) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7e)) return std::nullopt;
  }
  while (!raw.empty() && (raw.front() == ' ' || raw.front() == '\t')) raw.remove_prefix(1);
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.remove_suffix(1);
  if (raw.starts_with('+')) raw.remove_prefix(1);
  if (raw.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : raw) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto raw = ostrel::fuzz::as_text(data, size);
  OSTREL_FUZZ_CHECK(ostrel::update::parse_content_length(raw) == reference(raw));
  return 0;
}
