#pragma once
#include <functional>

namespace ostrel::shell {

// On X11, a background thread that listens for raw input-device events on
// its own display connection and calls `forward` for them. Until the
// receiver calls the `rearm` function it was given, further events are
// folded into that one call. libX11 and libXi are loaded at run time; when either is
// missing, or the X input extension is absent, no thread is started.
void start_raw_input_thread(std::function<void(std::function<void()> rearm)> forward);

}  // namespace ostrel::shell
