#pragma once

namespace ostrel::shell {

// Starts the shell and runs its event loop. Never returns: the process ends
// with status 0 when the last window is gone, 101 after a start-up failure.
[[noreturn]] void run(int argc, char** argv);

}  // namespace ostrel::shell
