#include "commands/window_task.hpp"

#include <exception>
#include <system_error>
#include <utility>

namespace ostrel::commands {
namespace {

app::InvokeResponse answer_of(const Result<nlohmann::json>& result) {
  return result ? app::invoke_ok(*result) : app::invoke_error(result.error().message);
}

}  // namespace

void spawn_main_read(const app::AppHandle& app, const app::InvokeRequest& request, app::InvokeResponder responder,
                     PrepareRead prepare) {
  // `app = app`, not `app`: a plain copy capture of a const reference is a
  // const member, and moving from it below would copy instead.
  auto task = [app = app, request, responder, prepare]() mutable {
    // The worker gives its handle away before anything can answer: once
    // answered, the caller may drop the application, and its last owner must
    // not be a worker of the runtime that the application owns.
    Result<MainRead> read = fail("");
    app::AppHandle local = std::move(app);
    try {
      read = prepare(local, request);
    } catch (const std::exception& e) {
      read = fail(e.what());
    }
    if (!read) {
      { [[maybe_unused]] auto dropped = std::move(local); }
      responder.respond(app::invoke_error(read.error().message));
      return;
    }
    app::LoopProxy& loop = local.loop();
    loop.post([keep = std::move(local), read = std::move(*read), responder]() mutable {
      app::InvokeResponse response = app::invoke_error("");
      try {
        response = answer_of(read());
      } catch (const std::exception& e) {
        response = app::invoke_error(e.what());
      }
      responder.respond(std::move(response));
    });
  };
  try {
    app.runtime().spawn(std::move(task));
  } catch (const std::system_error& e) {
    responder.respond(app::invoke_error(e.what()));
  }
}

}  // namespace ostrel::commands
