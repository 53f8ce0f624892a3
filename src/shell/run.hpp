#pragma once
#include <string>

namespace ostrel::shell {

// Called once with the invoke key as soon as it is drawn. Only the test
// harness's program passes one (OSTREL_TEST_EXPOSE_INVOKE_KEY).
using InvokeKeyObserver = void (*)(const std::string& key);

// Starts the shell and runs its event loop. Never returns: the process ends
// with status 0 when the last window is gone, 101 after a start-up failure.
[[noreturn]] void run(int argc, char** argv, InvokeKeyObserver observe_key = nullptr);

}  // namespace ostrel::shell
