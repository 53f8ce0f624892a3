#pragma once
// Texts the page sees from the bridge itself, word for word. Placeholders are
// filled with fmt.
#include <string_view>

namespace ostrel::bridge::messages {

// The refusals of the permission check and the routing are in
// permissions/messages.hpp, below the bridge.

// Answers of the ipc scheme outside a dispatched request.
inline constexpr std::string_view k_webview_gone = "failed to acquire webview reference";
inline constexpr std::string_view k_method_not_allowed = "only POST and OPTIONS are allowed";

// Request parsing, in the order the parser meets them.
inline constexpr std::string_view k_unknown_content_type = "unknown content type";
inline constexpr std::string_view k_missing_invoke_key = "missing Shell-Invoke-Key header";
inline constexpr std::string_view k_invoke_key_not_string = "Shell invoke key header value must be a string";
inline constexpr std::string_view k_missing_origin = "missing Origin header";
inline constexpr std::string_view k_origin_not_string = "Origin header value must be a string";
inline constexpr std::string_view k_origin_not_url = "Origin header is not a valid URL";
inline constexpr std::string_view k_missing_callback = "missing Shell-Callback header";
inline constexpr std::string_view k_callback_not_string = "Shell callback header value must be a string";
inline constexpr std::string_view k_callback_not_numeric = "Shell callback header value must be a numeric string";
inline constexpr std::string_view k_missing_error = "missing Shell-Error header";
inline constexpr std::string_view k_error_not_string = "Shell error header value must be a string";
inline constexpr std::string_view k_error_not_numeric = "Shell error header value must be a numeric string";
inline constexpr std::string_view k_content_type_not_implemented = "content type {} is not implemented";  // media type
inline constexpr std::string_view k_invalid_header = "invalid header `{}` `{}`";                          // name, value
// The JSON body (either transport) and the script-message record.
inline constexpr std::string_view k_too_deep = "recursion limit exceeded: the value nests deeper than {} levels";
inline constexpr std::string_view k_not_json =
    "invalid JSON: unexpected {} at line {}, column {}";  // what came, line, column
inline constexpr std::string_view k_not_json_string =
    "invalid JSON: invalid string at line {}, column {} (a control character, a bad escape, a lone surrogate or "
    "bytes that are not UTF-8)";  // where the string starts
inline constexpr std::string_view k_not_a_request_object = "invalid type: expected a request object";
inline constexpr std::string_view k_missing_field = "missing field `{}`";  // field
inline constexpr std::string_view k_field_not_string = "invalid type for field `{}`: expected a string";
inline constexpr std::string_view k_field_not_object = "invalid type for field `{}`: expected an object";
inline constexpr std::string_view k_field_not_boolean = "invalid type for field `{}`: expected a boolean";
inline constexpr std::string_view k_field_not_u32 = "invalid value for field `{}`: expected an unsigned 32-bit integer";
inline constexpr std::string_view k_header_not_string = "invalid type for header `{}`: expected a string";  // name

// A script message that starts as a document announcement but is none; it
// only goes to the diagnostic records.
inline constexpr std::string_view k_bad_announcement = "not a document announcement";

// Command arguments: the wrapper, then the inner messages.
inline constexpr std::string_view k_invalid_args = "invalid args `{}` for command `{}`: {}";  // key, command, message
inline constexpr std::string_view k_bytes_payload =
    "command {} expected a value for key {} but the IPC call used a bytes payload";      // command, key
inline constexpr std::string_view k_missing_key = "command {} missing required key {}";  // command, key
inline constexpr std::string_view k_integer_out_of_range =
    "invalid value: {}, expected an integer from {} to {}";                        // value, lowest, highest
inline constexpr std::string_view k_wrong_type = "invalid type: {}, expected {}";  // JSON type found, expected
inline constexpr std::string_view k_at_index = "at index {}: {}";                  // array index, message

// Events and channels.
inline constexpr std::string_view k_not_a_target_object = "invalid type: {}, expected an event target object";
inline constexpr std::string_view k_bad_target_kind =
    "unknown variant `{}`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`";
inline constexpr std::string_view k_not_a_string = "invalid type: {}, expected a string";  // the JSON type
inline constexpr std::string_view k_bad_event_name =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
inline constexpr std::string_view k_bad_channel = "invalid channel value `{}`, expected a string in the `{}ID` format";
inline constexpr std::string_view k_missing_channel_id = "missing channel id header";
inline constexpr std::string_view k_data_not_found = "data not found";

// The one line a request with a wrong invoke key leaves on standard error. It
// names neither the expected nor the received key.
inline constexpr std::string_view k_wrong_invoke_key =
    "ostrel-desktop: refused a bridge request that carried a wrong invoke key";

}  // namespace ostrel::bridge::messages
