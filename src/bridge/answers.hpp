#pragma once
// What the bridge sends back: the ipc scheme's answers and the callback
// scripts that carry an answer, a channel value or an event into the page.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/invoke.hpp"
#include "schemes/request.hpp"

namespace ostrel::bridge {

// JSON arguments longer than this that are objects or arrays reach the page
// through JSON.parse of a string literal, which engines parse faster than a
// script literal of the same size.
inline constexpr std::size_t k_json_parse_threshold = 10240;

// The ipc scheme's answers. Each carries the two access-control headers.
[[nodiscard]] schemes::Answer options_answer();
[[nodiscard]] schemes::Answer text_answer(int status, std::string_view message);  // text/plain
// A dispatched request's answer: status 200, Shell-Response ok or error.
[[nodiscard]] schemes::Answer invoke_answer(const app::InvokeResponse& response);
// The same, taking raw bytes over instead of copying them.
[[nodiscard]] schemes::Answer invoke_answer(app::InvokeResponse&& response);

// Appends to `out` a script expression that gives the page what JSON.parse
// of `json_text` gives: the text itself, or JSON.parse('...') of it for an
// object or array longer than `literal_limit` bytes or one that may hold a
// "__proto__" key, which in an object literal sets the prototype instead of
// making a member.
void append_js_value(std::string& out, std::string_view json_text, std::size_t literal_limit = std::string_view::npos);

// "window.__SHELL_INTERNALS__.runCallback(N, A)" where A is `json_text`, or
// JSON.parse('...') of it when it is a long object or array (or holds
// "__proto__").
[[nodiscard]] std::string callback_script(std::uint32_t id, std::string_view json_text);
// The same call with `argument` placed as it is.
[[nodiscard]] std::string raw_callback_script(std::uint32_t id, std::string_view argument);

// Bytes written as a JSON array of numbers, "[1,2,3]".
[[nodiscard]] std::string json_byte_array(std::span<const std::uint8_t> bytes);

// A JSON value as text; a string that is not UTF-8 makes it throw
// nlohmann::json::type_error, which callers turn into a failure.
[[nodiscard]] std::string strict_dump(const nlohmann::json& value);

}  // namespace ostrel::bridge
