#pragma once
// Window events as the shell forwards them to listeners (the page bridge adds
// one). Positions and sizes are physical pixels.
#include <cstdint>
#include <functional>

namespace ostrel::window {

enum class WindowEventKind { Moved, Resized, CloseRequested, Destroyed, Focused, Blurred, ScaleFactorChanged };

struct WindowEvent {
  WindowEventKind kind;
  std::int32_t x = 0, y = 0;            // Moved
  std::uint32_t width = 0, height = 0;  // Resized, ScaleFactorChanged
  double scale_factor = 1.0;            // ScaleFactorChanged
};

// A listener sets `veto` to keep a window open on CloseRequested.
using WindowListener = std::function<void(const WindowEvent& event, bool& veto)>;

}  // namespace ostrel::window
