/*
 * Reads command arguments out of a request body by key and checks either the typed value or the
 * full error text. request_with builds the request, an Args is made over it, and required or
 * optional then picks a key and a type. A failed read carries both the key and the command name in
 * its message, so most tests compare whole strings. describe_value is tested apart from this,
 * straight on JSON values.
 */
#include "bridge/args.hpp"

#include <gtest/gtest.h>

#include <array>

#include "bridge/events.hpp"

namespace ostrel::bridge {
namespace {

// The default command `listen` appears in the expected messages of the tests below, so changing it
// breaks those texts.
app::InvokeRequest request_with(app::InvokeBody body, std::string command = "listen") {
  app::InvokeRequest request;
  request.command = std::move(command);
  request.body = std::move(body);
  return request;
}

TEST(Args, ReadsRequiredAndOptionalValues) {
  const auto request = request_with(nlohmann::json{{"event", "a"}, {"eventId", 4}, {"payload", nullptr}});
  Args args(request);
  EXPECT_EQ(args.required<std::string>("event").value(), "a");
  EXPECT_EQ(args.required<std::uint32_t>("eventId").value(), 4u);
  // A JSON value could hold the null itself, so this type shows the rule best: the outer value()
  // is the successful read, and the optional inside it is empty.
  EXPECT_EQ(args.optional<nlohmann::json>("payload").value(), std::nullopt);  // null is absent
  EXPECT_EQ(args.optional<std::string>("missing").value(), std::nullopt);
  EXPECT_EQ(args.required<EventName>("event")->text, "a");
}

TEST(Args, WrapsEachFailureWithKeyAndCommand) {
  struct Case {
    app::InvokeBody body;
    const char* key;
    std::string expected;
  };
  // One row for each stage that can fail: the body is not JSON at all, the key is missing, and the
  // value is there but its reader refuses it. The prefix with key and command is the same in all
  // three.
  auto cases = std::to_array<Case>({
      {app::RawBytes{1, 2}, "event",
       "invalid args `event` for command `listen`: command listen expected a value for key event but the IPC call "
       "used a bytes payload"},
      {nlohmann::json::object(), "event",
       "invalid args `event` for command `listen`: command listen missing required key event"},
      {nlohmann::json{{"event", "has space"}}, "event",
       "invalid args `event` for command `listen`: Event name must include only alphanumeric characters, `-`, `/`, "
       "`:` and `_`."},
  });
  for (const auto& c : cases) {
    auto request = request_with(c.body);
    auto read = Args(request).required<EventName>(c.key);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, c.expected);
  }
}

TEST(Args, NumbersOutOfRangeOrOfTheWrongKindFail) {
  // 4294967296 is one more than a 32-bit unsigned integer can hold and 4294967295 is the largest
  // that fits. The string "1" is not converted to a number.
  const auto request = request_with(
      nlohmann::json{{"neg", -1}, {"big", 4294967296LL}, {"frac", 1.5}, {"text", "1"}, {"ok", 4294967295LL}});
  Args args(request);
  for (const char* key : {"neg", "big", "frac", "text"}) {
    auto read = args.required<std::uint32_t>(key);
    ASSERT_FALSE(read) << key;
    EXPECT_TRUE(read.error().message.starts_with(fmt::format("invalid args `{}` for command `listen`: ", key)))
        << read.error().message;
  }
  EXPECT_EQ(args.required<std::uint32_t>("ok").value(), 4294967295u);
  EXPECT_EQ(args.required<std::int32_t>("neg").value(), -1);
  EXPECT_FALSE(args.required<std::string>("neg"));  // the reader's own message, wrapped
}

// A value of the wrong shape is named by its JSON type, with what was
// expected, in the shell's words (never the JSON library's).
TEST(Args, WrongShapesNameWhatCameAndWhatWasExpected) {
  // The inner list {"x", 1} becomes the array ["x",1], since nlohmann makes an object only from a
  // list of string-and-value pairs. Index 0 is then a string and passes, and index 1 is the one
  // reported.
  const auto request = request_with(nlohmann::json{
      {"n", 5}, {"s", "text"}, {"b", true}, {"o", nlohmann::json::object()}, {"a", {"x", 1}}, {"z", nullptr}});
  Args args(request);
  // Being generic, the lambda turns reads of different types into one kind of row. A read that
  // wrongly succeeds gives "no failure" and shows up as a mismatch.
  const auto message = [](auto read) { return read ? std::string("no failure") : read.error().message; };
  const auto cases = std::to_array<std::pair<std::string, std::string>>({
      {message(args.required<std::string>("n")),
       "invalid args `n` for command `listen`: invalid type: number, expected a string"},
      {message(args.required<bool>("s")),
       "invalid args `s` for command `listen`: invalid type: string, expected a boolean"},
      {message(args.required<double>("b")),
       "invalid args `b` for command `listen`: invalid type: boolean, expected a number"},
      {message(args.required<std::vector<std::string>>("o")),
       "invalid args `o` for command `listen`: invalid type: object, expected an array of strings"},
      {message(args.required<std::vector<std::string>>("a")),
       "invalid args `a` for command `listen`: at index 1: invalid type: number, expected a string"},
      {message(args.required<std::string>("z")),
       "invalid args `z` for command `listen`: invalid type: null, expected a string"},
  });
  for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
  EXPECT_EQ(args.required<std::vector<std::string>>("missing").error().message,
            "invalid args `missing` for command `listen`: command listen missing required key missing");
}

TEST(DescribeValue, ScalarsAsTextContainersByShape) {
  // The cut counts bytes, the opening quote included: 1 + 39 makes 40, then "..." with no closing
  // quote. With 38 letters 39 bytes are used, and the two-byte letter that follows would end at
  // 41, so it is left out whole. Object keys come out sorted because nlohmann::json keeps them so.
  const auto cases = std::to_array<std::pair<nlohmann::json, std::string>>({
      {nullptr, "null"},
      {true, "true"},
      {-2.5, "-2.5"},
      {"ab", R"("ab")"},
      {std::string(50, 'x'), "\"" + std::string(39, 'x') + "..."},
      // A long string is cut between characters, not inside one.
      {std::string(38, 'x') + "\u00e9\u00e9", "\"" + std::string(38, 'x') + "..."},
      {nlohmann::json::array(), "an empty array"},
      {nlohmann::json{1}, "an array of 1 element"},
      {nlohmann::json::object(), "an empty object"},
      {nlohmann::json{{"b", 1}, {"a", 2}}, "an object with the keys `a`, `b`"},
  });
  for (const auto& [value, text] : cases) EXPECT_EQ(describe_value(value), text) << value.dump();
}

}  // namespace
}  // namespace ostrel::bridge
