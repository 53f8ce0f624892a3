#pragma once
// The back and forward mouse buttons: GTK buttons 8 and 9 become synthetic
// DOM mouse events in the page, and an uncancelled mouseup goes back or forward.
#include <cstdint>
#include <string>

namespace ostrel::window {

struct NavButtonEvent {
  bool press = true;        // mousedown, else mouseup
  unsigned gtk_button = 8;  // 8 back, 9 forward
  double x = 0, y = 0;      // pointer position in the web view
  unsigned buttons = 0;     // DOM mask of the buttons held
  int detail = 1;           // click count
  bool ctrl = false, meta = false, shift = false, alt = false;
};

// DOM `buttons` mask for the GDK modifier state plus the tracked back/forward buttons.
[[nodiscard]] unsigned dom_buttons_mask(unsigned gdk_state, bool back_held, bool forward_held);

// The script that dispatches the event on the element under the pointer.
[[nodiscard]] std::string nav_button_script(const NavButtonEvent& event);

}  // namespace ostrel::window
