// The start-up failure names the displays GDK tried.
#include <gtest/gtest.h>

#include <array>

#include "shell/gtk_init.hpp"

namespace ostrel::shell {
namespace {

TEST(DisplaysTried, NamedInGdkOrder) {
  struct Case {
    DisplaySettings settings;
    std::string named;
  };
  auto cases = std::to_array<Case>({
      // Every back end, Wayland first.
      {{.wayland_display = "wayland-9", .x11_display = ":99", .runtime_dir = true}, "wayland-9, :99"},
      {{.x11_display = ":4095", .runtime_dir = true}, "wayland-0, :4095"},
      {{.runtime_dir = true}, "wayland-0"},
      {{.gdk_backend = "wayland", .wayland_display = "wayland-9", .x11_display = ":99", .runtime_dir = true},
       "wayland-9"},
      {{.gdk_backend = "x11", .wayland_display = "wayland-9", .x11_display = ":99", .runtime_dir = true}, ":99"},
      {{.gdk_backend = "x11,wayland", .wayland_display = "w", .x11_display = ":1", .runtime_dir = true}, ":1, w"},
      {{.gdk_backend = "broadway"}, "no display is set (WAYLAND_DISPLAY, DISPLAY)"},
      // --display names the display for every back end.
      {{.display_option = ":5", .wayland_display = "w", .x11_display = ":1", .runtime_dir = true}, ":5"},
      // Without a runtime directory GDK does not try Wayland at all.
      {{.x11_display = ":4095"}, ":4095"},
      {{.wayland_display = "wayland-1", .x11_display = ":4095"}, "wayland-1 (XDG_RUNTIME_DIR unset), :4095"},
      {{.gdk_backend = "wayland"}, "wayland-0 (XDG_RUNTIME_DIR unset)"},
      {{}, "no display is set (WAYLAND_DISPLAY, DISPLAY)"},
      {{.gdk_backend = "x11", .runtime_dir = true}, "no display is set (WAYLAND_DISPLAY, DISPLAY)"},
  });
  for (const auto& c : cases) EXPECT_EQ(displays_tried(c.settings), c.named) << c.named;
}

}  // namespace
}  // namespace ostrel::shell
