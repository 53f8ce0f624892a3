// The app group's answers, and the two granted commands it does not provide.
#include <gtest/gtest.h>

#include "commands/app/group.hpp"
#include "config/shell_context.hpp"
#include "group_fixture.hpp"

namespace ostrel::commands {
namespace {

using testing::call;

TEST(AppGroup, AnswersFromPackageInformationAndMarker) {
  auto context = config::build_shell_context();
  ASSERT_TRUE(context.has_value()) << context.error().message;
  const std::string identifier = context->config.identifier;
  const auto app = testing::make_app(std::make_shared<const config::ShellContext>(std::move(*context)));
  auto plugin = make_app_plugin();
  EXPECT_EQ(plugin->name(), "app");
  EXPECT_TRUE(plugin->page_scripts().empty());

  EXPECT_EQ(call(*plugin, app, "name").ok(), "Ostrel");
  EXPECT_EQ(call(*plugin, app, "version").ok(), "1.27.1");
  EXPECT_EQ(call(*plugin, app, "framework_version").ok(), "2.10.3");
  EXPECT_FALSE(identifier.empty());
  EXPECT_EQ(call(*plugin, app, "identifier").ok(), identifier);
  // The marker as built names the AppImage package.
  EXPECT_EQ(call(*plugin, app, "bundle_type").ok(), "appimage");
  // Arguments are not read: a bytes body changes nothing.
  EXPECT_EQ(call(*plugin, app, "name", app::RawBytes{1, 2}).ok(), "Ostrel");
}

TEST(AppGroup, ListenerCommandsAreNotProvided) {
  const auto app = testing::make_app(std::make_shared<const config::ShellContext>());
  auto plugin = make_app_plugin();
  for (const char* command : {"register_listener", "remove_listener", "app_hide", "default_window_icon", ""}) {
    const auto answer = call(*plugin, app, command);
    EXPECT_FALSE(answer.handled) << command;
    EXPECT_FALSE(answer.response.has_value()) << command;
  }
}

}  // namespace
}  // namespace ostrel::commands
