#pragma once
// How a command that runs as a runtime task is run: as a task on the
// asynchronous runtime, which reads the arguments and resolves the target,
// then posts the window-system work to the main thread. The main thread
// answers when the work is done, so no thread ever waits for another.
#include <functional>
#include <nlohmann/json.hpp>

#include "app/app_handle.hpp"
#include "app/invoke.hpp"
#include "core/error.hpp"

namespace ostrel::commands {

// Runs on the main thread; its result is the command's answer.
using MainWork = std::move_only_function<Result<nlohmann::json>()>;

// Runs on a worker: reads the arguments and returns the main-thread work.
using RuntimeTaskCommand = Result<MainWork> (*)(const app::AppHandle& app, const app::InvokeRequest& request);

// Spawns the task; answers through `responder` exactly once (an exception
// in either step becomes a failure with its text).
void spawn_main_work(const app::AppHandle& app, const app::InvokeRequest& request,
                     const app::InvokeResponder& responder, RuntimeTaskCommand prepare);

}  // namespace ostrel::commands
