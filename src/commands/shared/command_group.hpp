#pragma once
// A command group whose commands all run at once on the calling (main)
// thread, each a function from the request to a JSON result or a failure
// message. The app, path, image and resources groups are built this way.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_handle.hpp"
#include "app/plugin.hpp"
#include "core/error.hpp"

namespace ostrel::commands {

using SyncCommand = Result<nlohmann::json> (*)(const app::AppHandle& app, const app::InvokeRequest& request);

// A command that writes its own answer: a large result goes out as JSON text
// written straight from its data, without a document in between.
using SyncAnswer = app::InvokeResponse (*)(const app::AppHandle& app, const app::InvokeRequest& request);

struct SyncCommandEntry {
  std::string_view name;
  SyncCommand run = nullptr;
  SyncAnswer answer = nullptr;  // used instead of `run` when set
};

class SyncGroup final : public app::Plugin {
 public:
  SyncGroup(std::string name, std::vector<SyncCommandEntry> commands, std::vector<app::PageScript> scripts = {})
      : m_name(std::move(name)), m_commands(std::move(commands)), m_scripts(std::move(scripts)) {}

  [[nodiscard]] std::string name() const override { return m_name; }
  [[nodiscard]] std::vector<app::PageScript> page_scripts() const override { return m_scripts; }
  // Unknown names answer false, so the bridge reports "Command {} not found".
  [[nodiscard]] bool handle_command(const app::AppHandle& app, app::InvokeRequest& request,
                                    app::InvokeResponder& responder) override;

 private:
  std::string m_name;
  std::vector<SyncCommandEntry> m_commands;
  std::vector<app::PageScript> m_scripts;
};

}  // namespace ostrel::commands
