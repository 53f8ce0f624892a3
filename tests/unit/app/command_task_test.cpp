#include "app/command_task.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace ostrel::app {
namespace {

using nlohmann::json;

TEST(AnswerOf, ResultsAndThrownExceptionsBecomeTheOneAnswer) {
  const auto ok = answer_of([] { return Result<json>(json{{"a", 1}}); });
  ASSERT_TRUE(std::holds_alternative<InvokeJson>(ok));
  EXPECT_EQ(std::get<InvokeJson>(ok).text, R"({"a":1})");

  const auto failed = answer_of([]() -> Result<json> { return fail("no such window"); });
  ASSERT_TRUE(std::holds_alternative<InvokeFailure>(failed));
  EXPECT_EQ(std::get<InvokeFailure>(failed).value, json("no such window"));

  const auto thrown = answer_of([]() -> Result<json> { throw std::runtime_error("broken"); });
  ASSERT_TRUE(std::holds_alternative<InvokeFailure>(thrown));
  EXPECT_EQ(std::get<InvokeFailure>(thrown).value, json("broken"));

  // A value that cannot be written as JSON text fails when the answer is
  // made, not later in the bridge.
  const auto unwritable = answer_of([] { return Result<json>(json("\xff")); });
  ASSERT_TRUE(std::holds_alternative<InvokeFailure>(unwritable));
  EXPECT_NE(std::get<InvokeFailure>(unwritable).value.get<std::string>().find("invalid UTF-8"), std::string::npos);
}

}  // namespace
}  // namespace ostrel::app
