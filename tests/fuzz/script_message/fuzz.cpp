// The text a page posts to the `ipc` script message handler, parsed as the
// bridge does. Accepted messages carry the page URI as their origin and only
// headers that would pass as a request's headers.
#include "bridge/ipc_request.hpp"
#include "support/fuzz_input.hpp"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::string_view page = "https://app.example.com/index.html";
  auto message = bridge::parse_script_message(fuzz::as_text(data, size), page);
  if (!message) return 0;
  OSTREL_FUZZ_CHECK(message->request.origin == page);
  OSTREL_FUZZ_CHECK(schemes::is_valid_request("POST", "ipc://localhost/", message->request.headers));
  if (const auto* body = std::get_if<nlohmann::json>(&message->request.body)) (void)body->dump();
  return 0;
}
