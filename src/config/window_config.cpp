#include "config/window_config.hpp"

namespace ostrel::config {

WindowConfig main_window_config() {
  WindowConfig window;  // label "main", url "index.html" and the rest at their defaults
  window.title = "Ostrel";
  // The six settings this product changes.
  window.drag_drop_enabled = false;
  window.width = 1920;
  window.height = 1080;
  window.min_width = 1024;
  window.min_height = 600;
  return window;
}

}  // namespace ostrel::config
