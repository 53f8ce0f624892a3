#include "bridge/args.hpp"

#include <gtest/gtest.h>

#include "bridge/events.hpp"

namespace ostrel::bridge {
namespace {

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
  EXPECT_EQ(args.optional<nlohmann::json>("payload").value(), std::nullopt);  // null is absent
  EXPECT_EQ(args.optional<std::string>("missing").value(), std::nullopt);
  EXPECT_EQ(args.required<EventName>("event")->text, "a");
}

TEST(Args, WrapsEachFailureWithKeyAndCommand) {
  struct Case {
    app::InvokeBody body;
    const char* key;
    std::string expected;
  } cases[] = {
      {app::RawBytes{1, 2}, "event",
       "invalid args `event` for command `listen`: command listen expected a value for key event but the IPC call "
       "used a bytes payload"},
      {nlohmann::json::object(), "event",
       "invalid args `event` for command `listen`: command listen missing required key event"},
      {nlohmann::json{{"event", "has space"}}, "event",
       "invalid args `event` for command `listen`: Event name must include only alphanumeric characters, `-`, `/`, "
       "`:` and `_`."},
  };
  for (const auto& c : cases) {
    auto request = request_with(c.body);
    auto read = Args(request).required<EventName>(c.key);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, c.expected);
  }
}

TEST(Args, NumbersOutOfRangeOrOfTheWrongKindFail) {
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

}  // namespace
}  // namespace ostrel::bridge
