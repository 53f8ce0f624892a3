#include "bridge/answers.hpp"

#include <gtest/gtest.h>

#include <array>

namespace ostrel::bridge {
namespace {

std::string body_of(const schemes::Answer& a) { return {a.body.begin(), a.body.end()}; }
std::string header(const schemes::Answer& a, std::string_view name) {
  auto v = schemes::find_header(a.headers, name);
  return v ? std::string(*v) : "<none>";
}

TEST(SchemeAnswers, CarryTheOutcomeTypeAndAccessHeaders) {
  struct Case {
    app::InvokeResponse response;
    const char* content_type;
    const char* outcome;
    std::string body;
  };
  auto cases = std::to_array<Case>({
      {app::InvokeJson{"{\"a\":1}"}, "application/json", "ok", "{\"a\":1}"},
      {app::InvokeBytes{{0, 255}}, "application/octet-stream", "ok", std::string("\0\xff", 2)},
      {app::invoke_error("plugin tray not found"), "application/json", "error", "\"plugin tray not found\""},
  });
  for (const auto& c : cases) {
    const auto answer = invoke_answer(c.response);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(header(answer, "Content-Type"), c.content_type);
    EXPECT_EQ(header(answer, "Shell-Response"), c.outcome);
    EXPECT_EQ(header(answer, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(header(answer, "Access-Control-Expose-Headers"), "Shell-Response");
    EXPECT_EQ(body_of(answer), c.body);
  }
  const auto options = options_answer();
  EXPECT_EQ(options.status, 200);
  EXPECT_TRUE(options.body.empty());
  EXPECT_EQ(header(options, "Access-Control-Allow-Headers"), "*");
  EXPECT_EQ(header(options, "Access-Control-Allow-Origin"), "*");
}

// A JSON or byte result becomes the answer's body as it is, not a copy: a
// channel's queued result may be many megabytes.
TEST(SchemeAnswers, TakeOverTheResultsStorage) {
  std::string text = "[" + std::string(1 << 20, '7') + "]";
  const auto* text_data = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto json_answer = invoke_answer(app::InvokeResponse(app::InvokeJson{std::move(text)}));
  EXPECT_EQ(json_answer.body.data(), text_data);
  EXPECT_EQ(json_answer.body.size(), (1U << 20) + 2);

  app::RawBytes bytes(1 << 20, 7);
  const auto* bytes_data = bytes.data();
  const auto bytes_answer = invoke_answer(app::InvokeResponse(app::InvokeBytes{std::move(bytes)}));
  EXPECT_EQ(bytes_answer.body.data(), bytes_data);
  EXPECT_EQ(bytes_answer.body, app::RawBytes(1 << 20, 7));
}

TEST(CallbackScripts, LongObjectsAndArraysGoThroughJsonParse) {
  auto array_of = [](std::size_t size) { return "[\"" + std::string(size - 4, 'x') + "\"]"; };
  const std::string at_limit = array_of(10240);
  EXPECT_EQ(callback_script(5, at_limit), "window.__SHELL_INTERNALS__.runCallback(5, " + at_limit + ")");
  const std::string head = R"({"k":"it's a \\ )";
  const std::string over = head + std::string(10241 - head.size() - 2, 'y') + "\"}";
  ASSERT_EQ(over.size(), 10241u);
  std::string escaped = over;
  escaped.replace(escaped.find("it's"), 4, "it\\'s");
  escaped.replace(escaped.find("\\\\"), 2, R"(\\\\)");
  EXPECT_EQ(callback_script(5, over), "window.__SHELL_INTERNALS__.runCallback(5, JSON.parse('" + escaped + "'))");
  // A long string or number is written as it is.
  const std::string long_string = "\"" + std::string(20000, 'z') + "\"";
  EXPECT_EQ(callback_script(1, long_string), "window.__SHELL_INTERNALS__.runCallback(1, " + long_string + ")");
}

// In an object literal "__proto__": sets the prototype; the page must get the
// member JSON.parse makes. Such texts, and only structured ones, go through
// JSON.parse at any size.
TEST(CallbackScripts, TextsThatMayNameThePrototypeGoThroughJsonParse) {
  struct Case {
    std::string_view json;
    std::string_view argument;
  };
  const auto cases = std::to_array<Case>({
      {R"({"__proto__":{"isAdmin":true},"b":1})", R"(JSON.parse('{"__proto__":{"isAdmin":true},"b":1}'))"},
      {R"([{"a":{"__proto__":null}}])", R"(JSON.parse('[{"a":{"__proto__":null}}]'))"},
      // An escape spells the same key.
      {R"({"\u005f_proto__":1})", R"(JSON.parse('{"\\u005f_proto__":1}'))"},
      // Line breaks between tokens are JSON's white space, not a literal's.
      {"{\n  \"__proto__\": \"it's\"\r\n}", R"(JSON.parse('{\n  "__proto__": "it\'s"\r\n}'))"},
      {R"(  {"__proto__":1})", R"(JSON.parse('  {"__proto__":1}'))"},
      // Values that are not objects or arrays are the same as literals.
      {R"("__proto__")", R"("__proto__")"},
      {R"({"proto":"_"})", R"({"proto":"_"})"},
  });
  for (const auto& c : cases) {
    EXPECT_EQ(callback_script(3, c.json), "window.__SHELL_INTERNALS__.runCallback(3, " + std::string(c.argument) + ")")
        << c.json;
    std::string appended = "x=";
    append_js_value(appended, c.json);
    EXPECT_EQ(appended, "x=" + std::string(c.argument)) << c.json;
  }
}

TEST(CallbackScripts, BytesAsJsonArrays) {
  EXPECT_EQ(json_byte_array(std::vector<std::uint8_t>{}), "[]");
  EXPECT_EQ(json_byte_array(std::vector<std::uint8_t>{0, 7, 255}), "[0,7,255]");
}

}  // namespace
}  // namespace ostrel::bridge
