#pragma once
// The two steps every command group takes to give a request its one answer
// whatever goes wrong: turning a command's result into the answer, and
// handing a command to the runtime.
#include <exception>
#include <nlohmann/json.hpp>
#include <system_error>
#include <type_traits>
#include <utility>

#include "app/invoke.hpp"
#include "app/runtime.hpp"
#include "core/error.hpp"

namespace ostrel::app {

// The answer to `run()`, a command returning Result<json>. An exception it
// throws (out of memory, a JSON value that cannot be written) becomes the
// failure, with its text.
// A command that writes its answer itself (a large result written straight
// as JSON text) returns the InvokeResponse.
template <class Run>
[[nodiscard]] InvokeResponse answer_of(Run&& run) {
  try {
    if constexpr (std::is_same_v<std::invoke_result_t<Run>, InvokeResponse>) {
      return std::forward<Run>(run)();
    } else {
      Result<nlohmann::json> result = std::forward<Run>(run)();
      return result ? invoke_ok(*result) : invoke_error(std::move(result.error().message));
    }
  } catch (const std::exception& e) {
    return invoke_error(e.what());
  }
}

// Spawns `task` on the runtime; when no worker thread can be started for it,
// answers `responder` with the reason instead.
inline void spawn_or_answer(Runtime& runtime, Runtime::Task task, const InvokeResponder& responder) {
  try {
    runtime.spawn(std::move(task));
  } catch (const std::system_error& e) {
    responder.respond(invoke_error(e.what()));
  }
}

}  // namespace ostrel::app
