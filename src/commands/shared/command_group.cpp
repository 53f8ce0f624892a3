/*
 * Finds a command by name in a group's table and runs it in the way its handler's type calls for.
 */
#include "commands/shared/command_group.hpp"

#include <type_traits>

#include "app/command_task.hpp"

namespace ostrel::commands {

bool dispatch_command(std::span<const GroupCommand> commands, const app::AppHandle& app,
                      const app::InvokeRequest& request, app::InvokeResponder& responder) {
  for (const auto& command : commands) {
    if (command.name != request.command) continue;
    std::visit(
        [&]<class Handler>(Handler run) {
          // A runtime task is only started here and answers later; the other kinds answer before
          // this returns. True means the name was found, not that the command succeeded.
          if constexpr (std::is_same_v<Handler, RuntimeTaskCommand>) spawn_main_work(app, request, responder, run);
          else responder.respond(app::answer_of([&] { return run(app, request); }));
        },
        command.handler);
    return true;
  }
  return false;
}

}  // namespace ostrel::commands
