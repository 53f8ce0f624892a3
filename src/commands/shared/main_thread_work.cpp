#include "commands/shared/main_thread_work.hpp"

#include <exception>
#include <utility>

#include "app/command_task.hpp"

namespace ostrel::commands {

void spawn_main_work(const app::AppHandle& app, const app::InvokeRequest& request,
                     const app::InvokeResponder& responder, RuntimeTaskCommand prepare) {
  // `app = app`, not `app`: a plain copy capture of a const reference is a
  // const member, and moving from it below would copy instead.
  auto task = [app = app, request, responder, prepare]() mutable {
    // The worker gives its handle away before anything can answer: once
    // answered, the caller may drop the application, and its last owner must
    // not be a worker of the runtime that the application owns.
    Result<MainWork> work = fail("");
    app::AppHandle local = std::move(app);
    try {
      work = prepare(local, request);
    } catch (const std::exception& e) {
      work = fail(e.what());
    }
    if (!work) {
      {
        [[maybe_unused]] auto dropped = std::move(local);
      }
      responder.respond(app::invoke_error(work.error().message));
      return;
    }
    app::LoopProxy& loop = local.loop();
    loop.post([keep = std::move(local), work = std::move(*work), responder]() mutable {
      responder.respond(app::answer_of(work));
    });
  };
  app::spawn_or_answer(app.runtime(), std::move(task), responder);
}

}  // namespace ostrel::commands
