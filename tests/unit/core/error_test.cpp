/*
 * Runs OSTREL_TRY through a chain of helpers that can fail, and checks both the outcome and how
 * far the chain got. The table feeds pairs of numbers to sum, which passes each through checked
 * and then boxed. A failure leaves sum at once, so the recorded steps end just before the failing
 * call.
 */
#include "core/error.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {
namespace {

Result<std::unique_ptr<int>> boxed(int value) {
  if (value < 0) return fail("negative: " + std::to_string(value));
  return std::make_unique<int>(value);
}

Result<void> checked(int value) {
  if (value == 0) return fail("zero");
  return {};
}

// Adds the two boxed values, checking each first; `steps` records how far it got.
Result<int> sum(int a, int b, std::vector<std::string>& steps) {
  OSTREL_TRY(checked(a));
  steps.emplace_back("a checked");
  // A unique_ptr cannot be copied, so this compiles only if the macro moves the value out.
  const auto first = OSTREL_TRY(boxed(a));
  steps.emplace_back("a boxed");
  // With b = -4 this passes, since checked refuses only zero; boxed then fails, leaving "b
  // checked" as the last step.
  OSTREL_TRY(checked(b));
  steps.emplace_back("b checked");
  const auto second = OSTREL_TRY(boxed(b));
  steps.emplace_back("b boxed");
  return *first + *second;
}

TEST(Try, GivesTheValueOrReturnsTheFirstFailureAsItIs) {
  struct Case {
    int a;
    int b;
    std::optional<int> sum;
    std::string error;
    std::vector<std::string> steps;
  };
  const std::vector<Case> cases{
      {2, 3, 5, "", {"a checked", "a boxed", "b checked", "b boxed"}},
      {0, 3, std::nullopt, "zero", {}},
      {-1, 3, std::nullopt, "negative: -1", {"a checked"}},
      {2, 0, std::nullopt, "zero", {"a checked", "a boxed"}},
      {2, -4, std::nullopt, "negative: -4", {"a checked", "a boxed", "b checked"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " + " + std::to_string(c.b));
    std::vector<std::string> steps;
    const auto result = sum(c.a, c.b, steps);
    EXPECT_EQ(steps, c.steps);
    if (c.sum) {
      ASSERT_TRUE(result);
      EXPECT_EQ(*result, *c.sum);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, c.error);
    }
  }
}

}  // namespace
}  // namespace ostrel
