#pragma once
// Where the window the user sees lies in its GTK window. With client-side
// decorations (GTK's own header bar, as on Wayland) the toplevel surface is
// larger than the window: GTK draws an invisible shadow around it, which
// also serves as the resize border, and the header bar above the client
// area. The window system's own notion of the frame (X11's frame extents,
// Wayland's window geometry) does not count the shadow, so neither does the
// shell.
#include <gtk/gtk.h>

#include <optional>

namespace ostrel::window {

// A rectangle in logical pixels.
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The toplevel surface and, in its coordinates, the frame the user sees and
// the client area below any header bar.
struct FrameLayout {
  Rect surface;
  Rect frame;
  Rect client;
};

// The frame within `surface` given the allocations of the header bar (when
// it is shown) and of the window's child: the client area and the header bar
// above it, without the shadow around both. Without a child nothing is
// known to be shadow, and the whole surface counts.
[[nodiscard]] FrameLayout frame_layout(Rect surface, std::optional<Rect> titlebar, std::optional<Rect> client);

// The layout of `window` as GTK last allocated it (main thread).
[[nodiscard]] FrameLayout frame_layout(GtkWindow* window);

// Whether GTK draws the window's decorations itself.
[[nodiscard]] bool client_side_decorated(GtkWindow* window);

// Whether the window system tells a client where its windows are: Wayland
// gives no global coordinates to a toplevel.
[[nodiscard]] bool knows_window_positions(GdkDisplay* display);

[[nodiscard]] bool is_wayland(GdkDisplay* display);

}  // namespace ostrel::window
