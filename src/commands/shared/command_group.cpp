#include "commands/shared/command_group.hpp"

#include "app/command_task.hpp"

namespace ostrel::commands {

bool SyncGroup::handle_command(const app::AppHandle& app, app::InvokeRequest& request,
                               app::InvokeResponder& responder) {
  for (const auto& command : m_commands) {
    if (command.name != request.command) continue;
    if (command.answer) responder.respond(app::answer_of([&] { return command.answer(app, request); }));
    else responder.respond(app::answer_of([&] { return command.run(app, request); }));
    return true;
  }
  return false;
}

}  // namespace ostrel::commands
