#include "commands/app_sync_group.hpp"

#include <exception>

namespace ostrel::commands {

bool SyncGroup::handle_command(const app::AppHandle& app, app::InvokeRequest& request,
                               app::InvokeResponder& responder) {
  for (const auto& command : m_commands) {
    if (command.name != request.command) continue;
    app::InvokeResponse response = app::invoke_error("");
    try {
      auto result = command.run(app, request);
      response = result ? app::invoke_ok(*result) : app::invoke_error(std::move(result.error().message));
    } catch (const std::exception& e) {
      // Out of memory, or a JSON value that cannot be written: the request
      // still gets its one answer.
      response = app::invoke_error(e.what());
    }
    responder.respond(std::move(response));
    return true;
  }
  return false;
}

}  // namespace ostrel::commands
