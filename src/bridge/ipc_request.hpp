#pragma once
// Turning what the page sent into a request the bridge dispatches: a POST to
// the ipc scheme, or a script message. Pure code, no GTK.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/invoke.hpp"
#include "core/error.hpp"
#include "schemes/request.hpp"

namespace ostrel::bridge {

// A request from either transport, before the invoke key is checked.
struct BridgeRequest {
  std::string command;  // the whole command key, "plugin:window|title"
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  std::string origin;  // URL of the page that sent it
  app::InvokeBody body = nlohmann::json::object();
  schemes::Headers headers;
  std::string invoke_key;
};

struct ScriptMessage {
  BridgeRequest request;
  bool custom_protocol_ipc_blocked = false;
};

// Parses a POST of the ipc scheme. The error's message is the text the page
// receives with status 500; parsing stops at the first failure.
[[nodiscard]] Result<BridgeRequest> parse_scheme_request(const schemes::Request& request);
// The same, taking the body and headers over instead of copying them.
[[nodiscard]] Result<BridgeRequest> parse_scheme_request(schemes::Request&& request);

// JSON bodies from this size on are checked in one pass and their arguments
// parsed only when a command reads them: parsing a large value that only
// passes through (an event payload) into a document and writing it out again
// costs far more than the check. Smaller ones are parsed at once.
inline constexpr std::size_t k_checked_body_bytes = std::size_t{64} * 1024;

// A JSON request body as the command reads it (an empty body is `{}`).
// Bodies of `checked_from` bytes or more are checked and kept as text when
// the check vouches for them; either way the outcome, and the error's message
// for a body the reader refuses, is the reader's.
[[nodiscard]] Result<app::InvokeBody> parse_json_body(std::vector<std::uint8_t> body,
                                                      std::size_t checked_from = k_checked_body_bytes);

// Parses the text posted to the `ipc` script message handler; `page_uri` is
// the web view's current URI and becomes the origin. The error's message is
// the JSON reader's (or the header check's) text.
[[nodiscard]] Result<ScriptMessage> parse_script_message(std::string_view message, std::string_view page_uri);

// The script message a document's bridge posts before any page code runs
// (and again when the document comes back from the page cache): the token it
// drew and the invoke key, as the JSON text
// {"__SHELL_DOCUMENT__":"<token>","__SHELL_INVOKE_KEY__":"<key>"}.
struct DocumentAnnouncement {
  std::string token;
  std::string invoke_key;
};
// Whether `message` is meant as an announcement rather than a request: it
// starts as the sender writes one.
[[nodiscard]] bool is_document_announcement(std::string_view message);
// Fails for a text that is no announcement, or whose token is not 32
// lower-case hexadecimal digits.
[[nodiscard]] Result<DocumentAnnouncement> parse_document_announcement(std::string_view message);

// A decimal unsigned 32-bit number with an optional leading '+'.
[[nodiscard]] std::optional<std::uint32_t> parse_u32(std::string_view text);

// The command key of an ipc URI: its path without the leading '/', percent
// decoded; bytes that are not UTF-8 become U+FFFD.
[[nodiscard]] std::string command_from_uri(std::string_view uri);

// A media type as the body rules compare it.
struct MediaType {
  std::string text;     // as written, type and subtype in lower case
  std::string essence;  // "type/subtype", lower case
  bool has_parameters = false;
};
// Fails when `text` is not "type/subtype" followed by well-formed parameters.
[[nodiscard]] std::optional<MediaType> parse_media_type(std::string_view text);

}  // namespace ostrel::bridge
