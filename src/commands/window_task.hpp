#pragma once
// How the window and web view groups run a command: as a task on the
// asynchronous runtime, which reads the arguments and resolves the target,
// then posts the window-system read to the main thread. The main thread
// answers when the read is done, so no thread ever waits for another.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/app_handle.hpp"
#include "app/invoke.hpp"
#include "core/error.hpp"
#include "window/registry.hpp"

namespace ostrel::commands {

// Runs on the main thread; its result is the command's answer.
using MainRead = std::move_only_function<Result<nlohmann::json>()>;

// Runs on a worker: reads the arguments and returns the main-thread read.
using PrepareRead = Result<MainRead> (*)(const app::AppHandle& app, const app::InvokeRequest& request);

// Spawns the task; answers through `responder` exactly once (an exception
// in either step becomes a failure with its text).
void spawn_main_read(const app::AppHandle& app, const app::InvokeRequest& request, app::InvokeResponder responder,
                     PrepareRead prepare);

}  // namespace ostrel::commands
