/*
 * Tests the registry of plugins: registering runs a plugin's setup with its configuration, and
 * only a success changes what the store holds. The tests then look at the order of names, at
 * lookups and at the two ways of running a callback on stored plugins.
 */
#include "app/plugin_store.hpp"

#include <gtest/gtest.h>

#include "app/app_handle.hpp"

namespace ostrel::app {
namespace {

// A plugin that remembers the configuration it was given and fails on request. The tag tells apart
// two instances that share a name, which the store itself cannot show.
class RecordingPlugin : public Plugin {
 public:
  RecordingPlugin(std::string name, std::string tag, std::optional<std::string> failure = std::nullopt)
      : m_name(std::move(name)), m_tag(std::move(tag)), m_failure(std::move(failure)) {}
  std::string name() const override { return m_name; }
  Result<void> setup(const AppHandle&, const nlohmann::json& config) override {
    // Recorded before the failure is returned, so a failing setup leaves its configuration visible
    // too.
    seen_config = config;
    if (m_failure) return fail(*m_failure);
    return {};
  }
  std::string tag() const { return m_tag; }
  nlohmann::json seen_config;

 private:
  std::string m_name, m_tag;
  std::optional<std::string> m_failure;
};

// An empty handle is enough here because RecordingPlugin's setup ignores it.
AppHandle null_handle() { return AppHandle(nullptr); }

TEST(PluginStore, KeepsRegistrationOrderAndReplacesASameNamedPluginAtTheEnd) {
  PluginStore store;
  for (const char* name : {"path", "event", "window"})
    ASSERT_TRUE(store.register_plugin(std::make_shared<RecordingPlugin>(name, "first"), null_handle(), nullptr));
  // The old entry's place is not reused: path, event, window becomes event, window, path.
  ASSERT_TRUE(store.register_plugin(std::make_shared<RecordingPlugin>("path", "second"), null_handle(), nullptr));
  EXPECT_EQ(store.names(), (std::vector<std::string>{"event", "window", "path"}));
  // find() returns the base type, so the cast is needed to reach tag().
  auto path = std::dynamic_pointer_cast<RecordingPlugin>(store.find("path"));
  ASSERT_TRUE(path);
  EXPECT_EQ(path->tag(), "second");
  EXPECT_EQ(store.find("menu"), nullptr);
}

TEST(PluginStore, AFailedSetupIsReportedWithThePluginsNameAndLeavesTheStoreAlone) {
  PluginStore store;
  ASSERT_TRUE(store.register_plugin(std::make_shared<RecordingPlugin>("updater", "ok"), null_handle(), nullptr));
  // The newcomer has the same name as a working plugin. Its setup fails, so the instance tagged
  // "ok" must remain, and the error text gains a prefix with the plugin's name.
  auto result =
      store.register_plugin(std::make_shared<RecordingPlugin>("updater", "bad", "no key"), null_handle(), nullptr);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "failed to initialize plugin `updater`: no key");
  auto kept = std::dynamic_pointer_cast<RecordingPlugin>(store.find("updater"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->tag(), "ok");
}

TEST(PluginStore, SetupReceivesItsConfigurationSection) {
  PluginStore store;
  auto plugin = std::make_shared<RecordingPlugin>("updater", "x");
  ASSERT_TRUE(store.register_plugin(plugin, null_handle(), nlohmann::json{{"pubkey", "k"}}));
  EXPECT_EQ(plugin->seen_config, (nlohmann::json{{"pubkey", "k"}}));
}

TEST(PluginStore, HooksMayUseTheStoreWhileItIsIterated) {
  PluginStore store;
  ASSERT_TRUE(store.register_plugin(std::make_shared<RecordingPlugin>("a", "x"), null_handle(), nullptr));
  ASSERT_TRUE(store.register_plugin(std::make_shared<RecordingPlugin>("b", "x"), null_handle(), nullptr));
  std::vector<std::string> visited;
  store.for_each([&](Plugin& p) {
    visited.push_back(p.name());
    EXPECT_NE(store.find(p.name()), nullptr);  // would deadlock if the lock were held
  });
  EXPECT_EQ(visited, (std::vector<std::string>{"a", "b"}));
  bool called = false;
  // The result tells whether the name was found; for an unknown name such as "zz" it is false.
  EXPECT_TRUE(store.with_locked("b", [&](Plugin&) { called = true; }));
  EXPECT_TRUE(called);
  EXPECT_FALSE(store.with_locked("zz", [](Plugin&) {}));
}

}  // namespace
}  // namespace ostrel::app
