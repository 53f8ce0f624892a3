// The generic command group: every command in its table answers once, and a
// name it does not have is left to the bridge.
#include "commands/shared/command_group.hpp"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

#include "group_fixture.hpp"

namespace ostrel::commands {
namespace {

using testing::call;

Result<nlohmann::json> ok(const app::AppHandle&, const app::InvokeRequest&) { return nlohmann::json{1, 2}; }
Result<nlohmann::json> fails(const app::AppHandle&, const app::InvokeRequest&) { return fail("no luck"); }
Result<nlohmann::json> throws(const app::AppHandle&, const app::InvokeRequest&) { throw std::runtime_error("thrown"); }

constexpr auto k_demo = std::to_array<GroupCommand>({
    {"ok", ok, RunsOn::MainThread},
    {"fails", fails, RunsOn::MainThread},
    {"throws", throws, RunsOn::MainThread},
});

TEST(CommandGroup, EveryKnownCommandAnswersOnceEvenWhenItThrows) {
  const auto app = testing::make_app(std::make_shared<const config::ShellContext>());
  CommandGroup group("demo", k_demo);
  EXPECT_EQ(call(group, app, "ok").ok(), (nlohmann::json{1, 2}));
  EXPECT_EQ(call(group, app, "fails").error(), "no luck");
  EXPECT_EQ(call(group, app, "throws").error(), "thrown");
  EXPECT_FALSE(call(group, app, "other").handled);
}

}  // namespace
}  // namespace ostrel::commands
