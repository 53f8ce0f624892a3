/*
 * Pins down how the two request transports are parsed: a scheme POST, with its ids, key and origin
 * in headers, and a script message, which is one JSON text. Most tests start from a valid request,
 * spoil one part and compare the exact error text, so a reworded message or a changed order of
 * checks shows up here. The nesting test feeds the same payloads to both parsers and expects the
 * same verdict. Smaller tests call the body, URI and media type parsers directly. Nothing is
 * shared between tests; each builds its own input.
 */
#include "bridge/ipc_request.hpp"

#include <gtest/gtest.h>

#include <array>

#include "bridge/bridge_messages.hpp"

namespace ostrel::bridge {
namespace {

using Headers = schemes::Headers;

// The baseline that parses cleanly. The refusal tests rely on that: if an entry here became
// invalid, a case could fail for this entry instead of the one it spoils.
Headers good_headers() {
  return {{"Content-Type", "application/json"},
          {"Shell-Invoke-Key", "key"},
          {"Origin", "https://app.ostrel.test"},
          {"Shell-Callback", "1"},
          {"Shell-Error", "2"}};
}

// Works on its own copy, so calls can be nested to spoil several headers. The old entry is erased
// by exact spelling and the new one goes to the end of the list. An empty string leaves the header
// present with an empty value, while nullopt removes it.
Headers with(Headers headers, const std::string& name, std::optional<std::string> value) {
  std::erase_if(headers, [&](const auto& h) { return h.first == name; });
  if (value) headers.emplace_back(name, *value);
  return headers;
}

// The path is percent-encoded: %3A is `:` and %7C is `|`, so the command reads
// `plugin:window|title`.
schemes::Request request(Headers headers, const std::string& body = "{}") {
  return schemes::Request{"POST", "ipc://localhost/plugin%3Awindow%7Ctitle", std::move(headers),
                          schemes::to_bytes(body), "main"};
}

struct HeaderCase {
  const char* header;
  std::optional<std::string> value;  // nullopt: header left out
  const char* message;
};

TEST(SchemeRequest, RefusesEachBadHeaderWithItsOwnMessage) {
  // A media type without a slash is unknown, while a well-formed one that is unsupported is "not
  // implemented"; that includes JSON with a charset parameter. For the ids, 4294967296 is 2^32,
  // one more than 32 unsigned bits hold, and an empty value counts as not numeric rather than
  // missing.
  const auto cases = std::to_array<HeaderCase>({
      {"Content-Type", "application", "unknown content type"},
      {"Content-Type", "text/html", "content type text/html is not implemented"},
      {"Content-Type", "application/json; charset=utf-8",
       "content type application/json; charset=utf-8 is not implemented"},
      {"Shell-Invoke-Key", std::nullopt, "missing Shell-Invoke-Key header"},
      {"Shell-Invoke-Key", "k\x01y", "Shell invoke key header value must be a string"},
      {"Origin", std::nullopt, "missing Origin header"},
      {"Origin", "https://\x7f", "Origin header value must be a string"},
      {"Origin", "/relative/path", "Origin header is not a valid URL"},
      {"Shell-Callback", std::nullopt, "missing Shell-Callback header"},
      {"Shell-Callback", "\xc3\xa9", "Shell callback header value must be a string"},
      {"Shell-Callback", "12a", "Shell callback header value must be a numeric string"},
      {"Shell-Callback", "-1", "Shell callback header value must be a numeric string"},
      {"Shell-Callback", "4294967296", "Shell callback header value must be a numeric string"},
      {"Shell-Callback", "", "Shell callback header value must be a numeric string"},
      {"Shell-Error", std::nullopt, "missing Shell-Error header"},
      {"Shell-Error", "\x02", "Shell error header value must be a string"},
      {"Shell-Error", "+", "Shell error header value must be a numeric string"},
  });
  for (const auto& c : cases) {
    auto parsed = parse_scheme_request(request(with(good_headers(), c.header, c.value)));
    // Must be an ASSERT: the next line reads the error, which exists only when parsing failed.
    ASSERT_FALSE(parsed) << c.header;
    EXPECT_EQ(parsed.error().message, c.message) << c.header << ": " << c.value.value_or("<missing>");
  }
}

TEST(SchemeRequest, StopsAtTheFirstFailureInHeaderOrder) {
  // Both the key and the callback are bad: the key comes first.
  auto headers = with(with(good_headers(), "Shell-Invoke-Key", std::nullopt), "Shell-Callback", "x");
  // Had the callback been checked first, its value "x" would have given the "numeric string"
  // message instead.
  EXPECT_EQ(parse_scheme_request(request(headers)).error().message, "missing Shell-Invoke-Key header");
}

TEST(SchemeRequest, ReadsIdsKeyOriginAndTheCommandFromThePath) {
  // A leading plus sign is accepted when digits follow, unlike the bare "+" refused above.
  // 4294967295 is the largest id that fits in 32 bits.
  auto headers = with(with(good_headers(), "Shell-Callback", "+12"), "Shell-Error", "4294967295");
  auto parsed = parse_scheme_request(request(headers, R"({"a":1})"));
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->command, "plugin:window|title");
  EXPECT_EQ(parsed->callback, 12u);
  EXPECT_EQ(parsed->error, 4294967295u);
  EXPECT_EQ(parsed->invoke_key, "key");
  EXPECT_EQ(parsed->origin, "https://app.ostrel.test");
  EXPECT_EQ(std::get<nlohmann::json>(parsed->body), (nlohmann::json{{"a", 1}}));
}

TEST(SchemeRequest, BodyFollowsTheMediaType) {
  // An empty JSON body is an empty object.
  auto empty = parse_scheme_request(request(good_headers(), ""));
  ASSERT_TRUE(empty);
  EXPECT_EQ(std::get<nlohmann::json>(empty->body), nlohmann::json::object());

  // No Content-Type, or one with bytes that are not text: raw bytes.
  for (const auto& headers : {with(good_headers(), "Content-Type", std::nullopt),
                              with(good_headers(), "Content-Type", "application/json\xff")}) {
    // The body "{x" is not valid JSON, so success here shows that it was passed on without being
    // parsed.
    auto raw = parse_scheme_request(request(headers, "{x"));
    ASSERT_TRUE(raw) << raw.error().message;
    EXPECT_EQ(std::get<app::RawBytes>(raw->body), schemes::to_bytes("{x"));
  }

  auto bytes = parse_scheme_request(request(with(good_headers(), "Content-Type", "application/octet-stream"), "ab"));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::get<app::RawBytes>(bytes->body), schemes::to_bytes("ab"));

  // The `n` in column 2 could still begin a word such as null, so the reader stops at the `o` in
  // column 3.
  auto broken = parse_scheme_request(request(good_headers(), "{nope"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "invalid JSON: unexpected `o` at line 1, column 3");
}

// The reader's failures in the shell's words: what it found, and where.
TEST(SchemeRequest, BodiesThatAreNotJsonNameWhatAndWhere) {
  const auto cases = std::to_array<std::pair<const char*, const char*>>({
      {"[1,]", "invalid JSON: unexpected `]` at line 1, column 4"},
      {"{\"a\": 1,\n \"b\" 2}", "invalid JSON: unexpected `2` at line 2, column 6"},
      {"[1, 2", "invalid JSON: unexpected end of the text at line 1, column 6"},
      {"[1, \x01]", "invalid JSON: unexpected byte 0x01 at line 1, column 5"},
      {"[\"a\x01\"]",
       "invalid JSON: invalid string at line 1, column 2 (a control character, a bad escape, a lone surrogate or bytes "
       "that are not UTF-8)"},
      {"[1,\n \"\\ud800\"]",
       "invalid JSON: invalid string at line 2, column 2 (a control character, a bad escape, a lone surrogate or bytes "
       "that are not UTF-8)"},
      {R"(["a\"", "\x"])",
       "invalid JSON: invalid string at line 1, column 9 (a control character, a bad escape, a lone surrogate or "
       "bytes that are not UTF-8)"},
      {"{} x", "invalid JSON: unexpected `x` at line 1, column 4"},
  });
  for (const auto& [body, message] : cases) {
    auto parsed = parse_scheme_request(request(good_headers(), body));
    ASSERT_FALSE(parsed) << body;
    EXPECT_EQ(parsed.error().message, message) << body;
    // The body parser called alone gives the identical text, so the scheme parser must pass its
    // message on unchanged.
    EXPECT_EQ(parse_json_body(schemes::to_bytes(body)).error().message, message) << body;
  }
}

// A value nested deeper than 128 levels is refused before it is built: the
// JSON library copies and writes values recursively, and a million levels
// overflowed the stack. Brackets inside strings are text, not nesting.
TEST(JsonBodies, NestingDeeperThan128LevelsIsRefusedInBothTransports) {
  const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  const auto message = [](const std::string& payload) {
    // The payload is spliced in as text, so the message object adds a level around it. 128 payload
    // levels must still pass, so that outer level must not count against the limit.
    return R"({"cmd":"c","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k","payload":)" + payload + "}";
  };
  struct Case {
    std::string payload;
    bool accepted;
  };
  // The object cases add one level to the arrays inside: 1 + 127 = 128 passes, 1 + 128 = 129 does
  // not. The last case is also exactly 128 deep; counting the bracket inside its string would make
  // it 129 and refuse it.
  auto cases = std::to_array<Case>({
      {nested(128), true},
      {nested(129), false},
      {nested(1'000'000), false},
      {"{\"a\":" + nested(127) + "}", true},
      {"{\"a\":" + nested(128) + "}", false},
      {"\"" + std::string(1000, '[') + "\"", true},
      {R"(["\"[", )" + nested(127) + "]", true},  // an escaped quote does not end the string
  });
  constexpr std::string_view k_refusal = "recursion limit exceeded: the value nests deeper than 128 levels";
  for (const auto& c : cases) {
    // The longest payload has two million characters, so failure output shows only the first 40.
    const std::string shown = c.payload.substr(0, 40);
    auto scheme = parse_scheme_request(request(good_headers(), c.payload));
    auto script = parse_script_message(message(c.payload), "https://app.ostrel.test/");
    ASSERT_EQ(scheme.has_value(), c.accepted) << shown;
    ASSERT_EQ(script.has_value(), c.accepted) << shown;
    if (!c.accepted) {
      EXPECT_EQ(scheme.error().message, k_refusal);
      EXPECT_EQ(script.error().message, k_refusal);
    }
  }
}

TEST(SchemeRequest, CommandKeyIsPercentDecodedWithLossyUtf8) {
  EXPECT_EQ(command_from_uri("ipc://localhost/plugin%3Aevent%7Clisten"), "plugin:event|listen");
  // The query and the fragment are not part of the command.
  EXPECT_EQ(command_from_uri("ipc://localhost/greet?x=1#y"), "greet");
  // An incomplete escape is kept as written instead of failing the request.
  EXPECT_EQ(command_from_uri("ipc://localhost/a%2"), "a%2");
  // The byte FF is not valid UTF-8 and becomes U+FFFD, the three bytes EF BF BD. The expected
  // literal is split because a `b` directly after `\xBD` would be read as another hex digit.
  EXPECT_EQ(command_from_uri("ipc://localhost/a%FFb"),
            "a\xEF\xBF\xBD"
            "b");
  // NUL is a character of its own, not an invalid byte.
  EXPECT_EQ(command_from_uri("ipc://localhost/a%00b"), std::string("a\0b", 3));
  // The explicit length, 1 + 3 + 1 = 5, is needed because a plain C string would end at the first
  // NUL.
  EXPECT_EQ(command_from_uri("ipc://localhost/%00%FF%00"), std::string("\0\xEF\xBF\xBD\0", 5));
  EXPECT_EQ(command_from_uri("ipc://localhost/"), "");
}

TEST(MediaTypes, ParseTypeSubtypeAndParameters) {
  auto plain = parse_media_type("Application/JSON");
  ASSERT_TRUE(plain);
  // The essence is lowercased, so callers can compare it without regard to the sender's spelling.
  EXPECT_EQ(plain->essence, "application/json");
  EXPECT_FALSE(plain->has_parameters);
  auto with_charset = parse_media_type("text/plain;charset=\"utf-8\"");
  ASSERT_TRUE(with_charset);
  EXPECT_TRUE(with_charset->has_parameters);
  // Refused are a missing or empty half, a space inside a name, a semicolon with nothing after it,
  // a parameter without a value and an unclosed quote.
  for (const char* bad :
       {"", "text", "text/", "/plain", "te xt/plain", "text/plain;", "text/plain; a", "text/plain; a=\"x"})
    EXPECT_FALSE(parse_media_type(bad)) << bad;
}

TEST(ScriptMessage, ReadsTheRequestObject) {
  const char* text = R"({"cmd":"plugin:event|emit","callback":1,"error":2,"payload":{"event":"x"},
    "options":{"headers":{"Shell-Channel-Id":"3"},"customProtocolIpcBlocked":true},"__SHELL_INVOKE_KEY__":"key"})";
  auto parsed = parse_script_message(text, "https://app.ostrel.test/page");
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->request.command, "plugin:event|emit");
  EXPECT_EQ(parsed->request.callback, 1u);
  EXPECT_EQ(parsed->request.error, 2u);
  EXPECT_EQ(parsed->request.invoke_key, "key");
  // The origin comes from the second argument, not from the JSON text.
  EXPECT_EQ(parsed->request.origin, "https://app.ostrel.test/page");
  EXPECT_EQ(parsed->request.headers, (Headers{{"Shell-Channel-Id", "3"}}));
  EXPECT_TRUE(parsed->custom_protocol_ipc_blocked);

  // Without `options` there are no headers and the flag stays false. A null payload counts as
  // present; leaving the field out is an error, as the next test shows.
  auto bare =
      parse_script_message(R"({"cmd":"c","callback":1,"error":2,"payload":null,"__SHELL_INVOKE_KEY__":"k"})", "x:");
  ASSERT_TRUE(bare) << bare.error().message;
  EXPECT_FALSE(bare->custom_protocol_ipc_blocked);
  EXPECT_TRUE(bare->request.headers.empty());
}

TEST(ScriptMessage, RefusesBadShapesAndBadHeaders) {
  struct Case {
    const char* text;
    const char* message_part;
  };
  // In the last case the raw literal holds a JSON escape, which decodes to a real newline before
  // the header is checked; the expected message therefore contains that newline itself.
  auto cases = std::to_array<Case>({
      {"not json", "invalid JSON: unexpected `o` at line 1, column 2"},
      {"[]", "expected a request object"},
      {R"({"callback":1,"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k"})", "missing field `cmd`"},
      {R"({"cmd":"c","callback":-1,"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k"})", "field `callback`"},
      {R"({"cmd":"c","callback":1,"error":4294967296,"payload":{},"__SHELL_INVOKE_KEY__":"k"})", "field `error`"},
      {R"({"cmd":"c","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k"})", "missing field `payload`"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{}})", "missing field `__SHELL_INVOKE_KEY__`"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{},"options":{"headers":{"bad name":"v"}},"__SHELL_INVOKE_KEY__":"k"})",
       "invalid header `bad name` `v`"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{},"options":{"headers":{"X":"a\nb"}},"__SHELL_INVOKE_KEY__":"k"})",
       "invalid header `X` `a\nb`"},
  });
  for (const auto& c : cases) {
    auto parsed = parse_script_message(c.text, "https://app.ostrel.test/");
    ASSERT_FALSE(parsed) << c.text;
    // Only a part is compared, so for the two bad ids the test fixes which field is named but not
    // the rest of the wording.
    EXPECT_NE(parsed.error().message.find(c.message_part), std::string::npos) << parsed.error().message;
  }
}

}  // namespace
}  // namespace ostrel::bridge
