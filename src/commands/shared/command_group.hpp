#pragma once
// A command group: a table of its commands, each with the thread it runs on,
// and the one dispatcher that looks a command up and runs it there. Every
// group in this folder's siblings is declared this way.
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/app_handle.hpp"
#include "app/plugin.hpp"
#include "commands/shared/main_thread_work.hpp"
#include "core/error.hpp"

namespace ostrel::commands {

// Where a command runs. A main-thread command answers at once on the calling
// (main) thread. A runtime task reads its arguments on a worker of the
// asynchronous runtime and hands back the window-system work, which the main
// thread then runs and answers with.
enum class RunsOn { MainThread, RuntimeTask };

// A main-thread command: a function from the request to a JSON result or a
// failure message.
using MainThreadCommand = Result<nlohmann::json> (*)(const app::AppHandle& app, const app::InvokeRequest& request);

// A main-thread command that writes its own answer: a large result goes out
// as JSON text written straight from its data, without a document in between.
using MainThreadAnswer = app::InvokeResponse (*)(const app::AppHandle& app, const app::InvokeRequest& request);

// A runtime task is a RuntimeTaskCommand (commands/shared/main_thread_work.hpp).
using CommandHandler = std::variant<MainThreadCommand, MainThreadAnswer, RuntimeTaskCommand>;

struct GroupCommand {
  // Checked while compiling: a runtime task is the one kind that returns
  // main-thread work.
  template <class Handler>
  consteval GroupCommand(std::string_view command_name, Handler command_handler, RunsOn where)
      : name(command_name), handler(command_handler), runs_on(where) {
    if ((where == RunsOn::RuntimeTask) != std::holds_alternative<RuntimeTaskCommand>(handler))
      throw "a runtime task returns main-thread work, a main-thread command its result";
  }

  std::string_view name;
  CommandHandler handler;
  RunsOn runs_on;
};

// Runs `request.command` from `commands` where its entry says; false when the
// table has no such command (the bridge then reports "Command {} not found").
[[nodiscard]] bool dispatch_command(std::span<const GroupCommand> commands, const app::AppHandle& app,
                                    const app::InvokeRequest& request, app::InvokeResponder& responder);

// A group with a name, its command table and its page scripts.
class CommandGroup final : public app::Plugin {
 public:
  CommandGroup(std::string name, std::span<const GroupCommand> commands, std::vector<app::PageScript> scripts = {})
      : m_name(std::move(name)), m_commands(commands), m_scripts(std::move(scripts)) {}

  [[nodiscard]] std::string name() const override { return m_name; }
  [[nodiscard]] std::vector<app::PageScript> page_scripts() const override { return m_scripts; }
  [[nodiscard]] bool handle_command(const app::AppHandle& app, app::InvokeRequest& request,
                                    app::InvokeResponder& responder) override {
    return dispatch_command(m_commands, app, request, responder);
  }
  [[nodiscard]] std::vector<std::string_view> command_names() const override {
    std::vector<std::string_view> names;
    names.reserve(m_commands.size());
    for (const auto& command : m_commands) names.push_back(command.name);
    return names;
  }

 private:
  std::string m_name;
  std::span<const GroupCommand> m_commands;  // a table of static storage
  std::vector<app::PageScript> m_scripts;
};

}  // namespace ostrel::commands
