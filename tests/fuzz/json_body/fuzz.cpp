// A JSON request body read both ways: checked in one pass and read argument
// by argument, or parsed at once. On any input they must agree on refusal
// and its message, on every argument a command reads and on the text an
// event payload is passed on as. The input is tried as the body and as the
// payload of an emit.
#include <string>

#include "support/fuzz_input.hpp"
#include "support/json_body_agreement.hpp"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  OSTREL_FUZZ_CHECK(!fuzz::json_body_disagreement(text));
  const std::string wrapped = R"({"event":"e","payload":)" + std::string(text) + "}";
  OSTREL_FUZZ_CHECK(!fuzz::json_body_disagreement(wrapped));
  return 0;
}
