// The text a page posts to the `ipc` script message handler, parsed as the
// bridge does. Accepted messages carry the page URI as their origin and only
// headers that would pass as a request's headers; an accepted document
// announcement carries a well-formed token.
#include "bridge/ipc_request.hpp"
#include "support/fuzz_input.hpp"
#include "window/document_scripts.hpp"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::string_view k_page = "https://app.example.com/index.html";
  const std::string_view text = fuzz::as_text(data, size);
  // An accepted announcement's token goes into scripts as it is.
  if (bridge::is_document_announcement(text)) {
    if (auto announcement = bridge::parse_document_announcement(text))
      OSTREL_FUZZ_CHECK(window::is_document_token(announcement->token));
    return 0;
  }
  auto message = bridge::parse_script_message(text, k_page);
  if (!message) return 0;
  OSTREL_FUZZ_CHECK(message->request.origin == k_page);
  OSTREL_FUZZ_CHECK(schemes::is_valid_request("POST", "ipc://localhost/", message->request.headers));
  if (const auto* body = std::get_if<nlohmann::json>(&message->request.body)) (void)body->dump();
  return 0;
}
