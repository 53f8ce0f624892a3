/*
 * Turns what a page sends into request structures, or into the failure text the page is to see. A
 * call arrives by one of two routes: parse_scheme_request takes the command from the URL, the
 * metadata from headers and the payload from the body, while parse_script_message finds them all
 * in one JSON text. Both check nesting depth before building a JSON tree and stop at the first
 * failure, so the order of the checks decides which message is reported. Invoke keys are extracted
 * here but not compared with anything. Document announcements are a separate, smaller message,
 * recognised by prefix and then parsed.
 */
#include "bridge/ipc_request.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <utility>

#include "bridge/bridge_messages.hpp"
#include "core/ascii.hpp"
#include "core/error.hpp"
#include "core/json_depth.hpp"
#include "core/json_scan.hpp"
#include "core/page_contract.hpp"
#include "core/url.hpp"
#include "window/document_scripts.hpp"

namespace ostrel::bridge {
namespace {

using nlohmann::json;

// The reader's failure in the shell's own words: where in `text` it stopped
// and what it found there.
std::string not_json_message(const json::exception& failure, std::string_view text) {
  const auto* parse = dynamic_cast<const json::parse_error*>(&failure);
  // The parser counts bytes from 1, so 1 is taken off: for "{x" it reports byte 2, which is index
  // 1, the 'x'. Exceptions without a position count as failing at the end of the text.
  const std::size_t at = parse && parse->byte > 0 ? parse->byte - 1 : text.size();
  std::size_t line = 1;
  std::size_t column = 1;
  // Where the string that `at` is in (if any) starts: a failure inside a
  // string is one of the string's own, named at its start.
  std::optional<std::pair<std::size_t, std::size_t>> string_start;
  bool escaped = false;
  // Replays the text up to the failure to find line and column, tracking strings on the way.
  // Columns count bytes, so a two-byte character advances by two.
  for (std::size_t i = 0; i < at && i < text.size(); ++i) {
    const char c = text[i];
    if (string_start) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') string_start.reset();
    } else if (c == '"') {
      // Taken before the column advances, so it names the quote itself: in {"a": "b the open
      // string starts at column 7.
      string_start.emplace(line, column);
    }
    if (c == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  if (string_start)
    return fmt::format(fmt::runtime(messages::k_not_json_string), string_start->first, string_start->second);
  std::string found;
  // The parser can point past the last byte when input ends early. Blanks, control bytes and
  // non-ASCII bytes are shown in hex, a space as "byte 0x20", because they would be unreadable
  // between backquotes.
  if (at >= text.size()) {
    found = "end of the text";
  } else if (const auto c = static_cast<unsigned char>(text[at]); c > 0x20 && c < 0x7f) {
    found = fmt::format("`{}`", static_cast<char>(c));
  } else {
    found = fmt::format("byte 0x{:02x}", c);
  }
  return fmt::format(fmt::runtime(messages::k_not_json), found, line, column);
}

// GLib counts a NUL byte as invalid UTF-8 and replaces it, but U+0000 is a
// valid character: each run between NULs is made valid on its own, so "%00"
// stays a NUL and only bytes that are not UTF-8 become U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (true) {
    const auto nul = bytes.find('\0');
    // When no NUL is left, nul is npos and the run is all that remains. The bytes 'a', NUL, 0xFF
    // thus give "a", a NUL and U+FFFD.
    const auto run = bytes.substr(0, nul);
    if (g_utf8_validate(run.data(), static_cast<gssize>(run.size()), nullptr)) {
      out += run;
    } else {
      gchar* valid = g_utf8_make_valid(run.data(), static_cast<gssize>(run.size()));
      out += valid;
      g_free(valid);
    }
    if (nul == std::string_view::npos) return out;
    out += '\0';
    bytes.remove_prefix(nul + 1);
  }
}

// The headers the parser reads, found in one pass over the request's headers:
// the first of each name, compared without regard to ASCII case.
struct BridgeHeaders {
  // These are views into the request's header list, which must stay in place until they have been
  // read.
  std::optional<std::string_view> content_type, invoke_key, origin, callback, error;
};

BridgeHeaders find_bridge_headers(const schemes::Headers& headers) {
  BridgeHeaders out;
  const std::array<std::pair<std::string_view, std::optional<std::string_view>*>, 5> slots{{
      {"Content-Type", &out.content_type},
      {page_contract::k_invoke_key_header, &out.invoke_key},
      {"Origin", &out.origin},
      {page_contract::k_callback_header, &out.callback},
      {page_contract::k_error_header, &out.error},
  }};
  for (const auto& [name, value] : headers) {
    for (const auto& [wanted, slot] : slots) {
      // A filled slot is passed over, which is what makes the first header of a name win.
      // Comparing the lengths first keeps a name that merely begins with a wanted one from
      // matching.
      if (!*slot && name.size() == wanted.size() &&
          g_ascii_strncasecmp(name.data(), wanted.data(), wanted.size()) == 0) {
        *slot = value;
        break;
      }
    }
  }
  return out;
}

// Reads one header that must be visible ASCII; the two texts are the
// failures for a missing header and a value that is not text.
struct HeaderRule {
  std::string_view missing;
  std::string_view not_string;
};

Result<std::string> read_text_header(std::optional<std::string_view> value, const HeaderRule& rule) {
  if (!value) return fail(std::string(rule.missing));
  // An empty value passes this test, so an empty id header gets the "not numeric" failure from
  // read_id_header.
  if (!std::ranges::all_of(*value, ascii::is_visible_or_blank)) return fail(std::string(rule.not_string));
  return std::string(*value);
}

Result<std::uint32_t> read_id_header(std::optional<std::string_view> value, const HeaderRule& rule,
                                     std::string_view not_numeric) {
  auto text = OSTREL_TRY(read_text_header(value, rule));
  auto id = parse_u32(text);
  if (!id) return fail(std::string(not_numeric));
  return *id;
}

// Request bodies may nest this deep; a script message has one object of its
// own around the payload (`around`).
constexpr std::size_t k_max_json_depth = 128;

Result<void> check_json_depth(std::string_view text, std::size_t around = 0) {
  // A script message is allowed 129 levels, but the failure still names 128, the limit as it
  // applies to the payload.
  if (json_depth::exceeds(text, k_max_json_depth + around))
    return fail(fmt::format(fmt::runtime(messages::k_too_deep), k_max_json_depth));
  return {};
}

// Parameters rule a type out even when its essence is known: "application/json; charset=utf-8" is
// refused, and the message quotes it with the parameter.
Result<app::InvokeBody> read_body(const MediaType& type, std::vector<std::uint8_t>&& body) {
  if (type.essence == "application/octet-stream" && !type.has_parameters) return app::InvokeBody{std::move(body)};
  if (type.essence == "application/json" && !type.has_parameters) return parse_json_body(std::move(body));
  return fail(fmt::format(fmt::runtime(messages::k_content_type_not_implemented), type.text));
}

// Script message fields, with the reader's messages for the wrong shapes.
Result<const json*> field(const json& object, std::string_view name) {
  auto it = object.find(name);
  if (it == object.end()) return fail(fmt::format(fmt::runtime(messages::k_missing_field), name));
  // Points into the object, so it is valid only while the object lives unchanged.
  return &*it;
}

Result<std::string> string_field(const json& object, std::string_view name) {
  auto value = OSTREL_TRY(field(object, name));
  if (!value->is_string()) return fail(fmt::format(fmt::runtime(messages::k_field_not_string), name));
  return value->get<std::string>();
}

Result<std::uint32_t> u32_field(const json& object, std::string_view name) {
  auto value = OSTREL_TRY(field(object, name));
  const json& v = *value;
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  // Catches numbers stored as signed. An unsigned value that was too large also comes through here
  // and fails again: 4294967296 exceeds the limit, and 2^64-1 turns into -1. Floating-point values
  // such as 3.0 match neither test.
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0 &&
      v.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(v.get<std::int64_t>());
  return fail(fmt::format(fmt::runtime(messages::k_field_not_u32), name));
}

// Missing or null options, and likewise a missing or null entry inside them, mean the defaults; a
// value of the wrong type is a failure.
Result<void> read_options(const json& object, ScriptMessage& out) {
  auto it = object.find("options");
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_object()) return fail(fmt::format(fmt::runtime(messages::k_field_not_object), "options"));
  if (auto blocked = it->find(page_contract::k_ipc_blocked_option); blocked != it->end() && !blocked->is_null()) {
    if (!blocked->is_boolean())
      return fail(fmt::format(fmt::runtime(messages::k_field_not_boolean), page_contract::k_ipc_blocked_option));
    out.custom_protocol_ipc_blocked = blocked->get<bool>();
  }
  auto headers = it->find("headers");
  if (headers == it->end() || headers->is_null()) return {};
  if (!headers->is_object()) return fail(fmt::format(fmt::runtime(messages::k_field_not_object), "headers"));
  // Any URL of the scheme will do: only the header is in question.
  static const std::string k_ipc_url = fmt::format("{}://localhost/", page_contract::k_ipc_scheme);
  for (const auto& [name, value] : headers->items()) {
    if (!value.is_string()) return fail(fmt::format(fmt::runtime(messages::k_header_not_string), name));
    const auto text = value.get<std::string>();
    // Each header is tested alone in a made-up request, so the failure can name the one that is
    // wrong.
    if (!http::is_token(name) || !schemes::is_valid_request("POST", k_ipc_url, {{name, text}}))
      return fail(fmt::format(fmt::runtime(messages::k_invalid_header), name, text));
    out.request.headers.emplace_back(name, text);
  }
  return {};
}

}  // namespace

Result<app::InvokeBody> parse_json_body(std::vector<std::uint8_t> body, std::size_t checked_from) {
  // An empty body is no JSON text, yet it stands for a call without arguments and becomes {}.
  if (body.empty()) return app::InvokeBody{json::object()};
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  // From this size on, a body that scans well is kept as its raw bytes plus the scan, with no JSON
  // tree built.
  if (body.size() >= checked_from) {
    // A text the scan cannot vouch for takes the general path below, which
    // gives the page the reader's own message.
    if (auto scan = json_scan::scan(text, k_max_json_depth)) {
      // The bytes are moved only once the scan has succeeded; on the general path below, text
      // still views the body.
      return app::InvokeBody{app::JsonMembers{std::make_shared<const app::RawBytes>(std::move(body)),
                                              std::make_shared<const json_scan::Scan>(std::move(*scan))}};
    }
  }
  OSTREL_TRY(check_json_depth(text));
  try {
    return app::InvokeBody{json::parse(body.begin(), body.end())};
  } catch (const json::exception& e) {
    return fail(not_json_message(e, text));
  }
}

// One leading '+' is dropped by hand because from_chars does not take it: "+7" gives 7, "++7"
// nothing. "-1", "12a" and 4294967296 give nothing either.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string command_from_uri(std::string_view uri) {
  std::string_view rest = uri;
  if (auto colon = rest.find(':'); colon != std::string_view::npos) rest.remove_prefix(colon + 1);
  if (rest.starts_with("//")) {
    // Skips the authority. Without a path, query or fragment after it, the command is empty.
    rest.remove_prefix(2);
    const auto slash = rest.find_first_of("/?#");
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash);
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with('/')) rest.remove_prefix(1);
  return lossy_utf8(percent_decode(rest));
}

std::optional<MediaType> parse_media_type(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto params_at = text.find(';');
  std::string_view type = text.substr(0, slash);
  // If the ';' comes before the '/', the length wraps round and the subtype runs to the end; the
  // type then contains the ';' and fails the token check.
  std::string_view subtype =
      text.substr(slash + 1, params_at == std::string_view::npos ? std::string_view::npos : params_at - slash - 1);
  while (!subtype.empty() && (subtype.back() == ' ' || subtype.back() == '\t')) subtype.remove_suffix(1);
  if (!http::is_token(type) || !http::is_token(subtype)) return std::nullopt;

  MediaType out;
  out.essence = ascii::lower(type) + "/" + ascii::lower(subtype);
  out.text = out.essence;
  if (params_at == std::string_view::npos) {
    // Blanks trimmed from the subtype are accepted only in front of a ';'. "application/json "
    // with nothing after the blank makes the sizes differ and is refused.
    if (text.size() != slash + 1 + subtype.size()) return std::nullopt;
    return out;
  }
  // The parameters keep the spelling they came with; just the essence is lower-cased.
  out.text += text.substr(slash + 1 + subtype.size());
  // Each parameter: OWS ";" OWS token "=" (token / quoted-string).
  std::string_view rest = text.substr(params_at);
  auto skip_ows = [&] {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  };
  while (!rest.empty()) {
    if (rest.front() != ';') return std::nullopt;
    rest.remove_prefix(1);
    skip_ows();
    std::size_t n = 0;
    while (n < rest.size() && http::is_token_char(rest[n])) ++n;
    // A ';' with nothing behind it ends here too, as n is 0.
    if (n == 0 || n >= rest.size() || rest[n] != '=') return std::nullopt;
    rest.remove_prefix(n + 1);
    if (!rest.empty() && rest.front() == '"') {
      std::size_t i = 1;
      // A backslash skips the character after it, which can carry i past the end; the check after
      // the loop covers that as well as a missing closing quote.
      for (; i < rest.size() && rest[i] != '"'; ++i)
        if (rest[i] == '\\') ++i;
      if (i >= rest.size()) return std::nullopt;
      rest.remove_prefix(i + 1);
    } else {
      std::size_t v = 0;
      while (v < rest.size() && http::is_token_char(rest[v])) ++v;
      // A bare value must have at least one character, whereas a quoted one may be empty.
      if (v == 0) return std::nullopt;
      rest.remove_prefix(v);
    }
    skip_ows();
    out.has_parameters = true;
  }
  return out;
}

Result<BridgeRequest> parse_scheme_request(const schemes::Request& request) {
  // The explicit copy is an rvalue and so selects the overload that moves from its argument;
  // passing request itself would call this function again.
  return parse_scheme_request(schemes::Request(request));
}

Result<BridgeRequest> parse_scheme_request(schemes::Request&& request) {
  BridgeRequest out;
  out.command = command_from_uri(request.uri);
  const BridgeHeaders headers = find_bridge_headers(request.headers);

  // Stands when the header is absent or its value is not plain text. A value that is text but no
  // media type is a failure instead.
  MediaType type{"application/octet-stream", "application/octet-stream", false};
  if (headers.content_type && std::ranges::all_of(*headers.content_type, ascii::is_visible_or_blank)) {
    auto parsed = parse_media_type(*headers.content_type);
    if (!parsed) return fail(std::string(messages::k_unknown_content_type));
    type = std::move(*parsed);
  }

  auto key = OSTREL_TRY(
      read_text_header(headers.invoke_key, {messages::k_missing_invoke_key, messages::k_invoke_key_not_string}));
  out.invoke_key = std::move(key);

  auto origin =
      OSTREL_TRY(read_text_header(headers.origin, {messages::k_missing_origin, messages::k_origin_not_string}));
  // Parsed just to validate it; the origin is passed on as the text that was sent.
  if (!Url::parse(origin)) return fail(std::string(messages::k_origin_not_url));
  out.origin = std::move(origin);

  out.callback =
      OSTREL_TRY(read_id_header(headers.callback, {messages::k_missing_callback, messages::k_callback_not_string},
                                messages::k_callback_not_numeric));
  out.error = OSTREL_TRY(read_id_header(headers.error, {messages::k_missing_error, messages::k_error_not_string},
                                        messages::k_error_not_numeric));
  // The body comes after all header checks, so a call with bad headers fails before its JSON is
  // parsed. It is moved, which leaves the request without it.
  out.body = OSTREL_TRY(read_body(type, std::move(request.body)));
  out.headers = std::move(request.headers);
  return out;
}

Result<ScriptMessage> parse_script_message(std::string_view message, std::string_view page_uri) {
  OSTREL_TRY(check_json_depth(message, 1));
  json object;
  try {
    object = json::parse(message);
  } catch (const json::exception& e) {
    return fail(not_json_message(e, message));
  }
  if (!object.is_object()) return fail(std::string(messages::k_not_a_request_object));

  ScriptMessage out;
  auto& request = out.request;
  auto cmd = OSTREL_TRY(string_field(object, "cmd"));
  request.command = std::move(cmd);
  auto callback = OSTREL_TRY(u32_field(object, "callback"));
  request.callback = callback;
  auto error = OSTREL_TRY(u32_field(object, "error"));
  request.error = error;
  auto payload = OSTREL_TRY(field(object, "payload"));
  // The payload must be present but may be null. It is copied out of the message's tree.
  request.body = *payload;
  OSTREL_TRY(read_options(object, out));
  auto key = OSTREL_TRY(string_field(object, page_contract::k_invoke_key_field));
  request.invoke_key = std::move(key);
  // The origin is the page address supplied by the caller, not a field of the message, so the
  // message has no say in it.
  request.origin = std::string(page_uri);
  return out;
}

bool is_document_announcement(std::string_view message) {
  // {"__SHELL_DOCUMENT__": and the token.
  constexpr std::string_view k_field = page_contract::k_document_field;
  // A plain prefix test without parsing, so a blank after the brace already makes it fail. The
  // order matters: each substr relies on the test before it to prove the text is long enough, and
  // would throw otherwise.
  return message.starts_with("{\"") && message.substr(2).starts_with(k_field) &&
         message.substr(2 + k_field.size()).starts_with("\":");
}

Result<DocumentAnnouncement> parse_document_announcement(std::string_view message) {
  // With exceptions turned off, malformed text yields a discarded value, which is not an object.
  const json object = json::parse(message, nullptr, false);
  if (!object.is_object()) return fail(std::string(messages::k_bad_announcement));
  auto token = string_field(object, page_contract::k_document_field);
  auto key = string_field(object, page_contract::k_invoke_key_field);
  // The reasons held in token and key are dropped: a missing field, a wrong type and a malformed
  // token all give the same message.
  if (!token || !key || !window::is_document_token(*token)) return fail(std::string(messages::k_bad_announcement));
  return DocumentAnnouncement{std::move(*token), std::move(*key)};
}

}  // namespace ostrel::bridge
