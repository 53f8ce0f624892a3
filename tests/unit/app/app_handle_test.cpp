#include "app/app_handle.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace ostrel::app {
namespace {

// The loop reads what the handle was last asked, from any thread.
TEST(AppHandle, AnExitRequestKeepsTheLastStatusAskedFor) {
  auto app = std::make_shared<App>(std::make_shared<const config::ShellContext>(), "k", nullptr);
  const AppHandle handle(app);
  EXPECT_FALSE(app->exit_request());
  handle.request_exit(3);
  ASSERT_TRUE(app->exit_request());
  EXPECT_EQ(app->exit_request()->code, 3);
  handle.request_exit();
  ASSERT_TRUE(app->exit_request());
  EXPECT_EQ(app->exit_request()->code, std::nullopt);
}

}  // namespace
}  // namespace ostrel::app
