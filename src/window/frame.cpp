/*
 * Works out which part of a GTK toplevel the user sees, and which display facts affect that. The
 * GtkWindow overload collects allocations and hands them to the pure overload, which does the
 * arithmetic.
 */
#include "window/frame.hpp"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace ostrel::window {
namespace {

Rect allocation_of(GtkWidget* widget) {
  GtkAllocation a{};
  gtk_widget_get_allocation(widget, &a);
  return {a.x, a.y, a.width, a.height};
}

}  // namespace

FrameLayout frame_layout(Rect surface, std::optional<Rect> titlebar, std::optional<Rect> client) {
  // The surface's own x and y are dropped, because the other rectangles are relative to its
  // corner.
  const Rect whole{0, 0, surface.width, surface.height};
  if (!client) return {whole, whole, whole};
  Rect frame = *client;
  if (titlebar) {
    // The header bar spans the frame's width above the client area.
    frame.y = titlebar->y;
    // With the bar at y 20 and a client at y 60 of height 400, the frame starts at 20 and is 440
    // high.
    frame.height = client->y + client->height - titlebar->y;
  }
  return {whole, frame, *client};
}

FrameLayout frame_layout(GtkWindow* window) {
  auto* widget = GTK_WIDGET(window);
  const Rect surface = allocation_of(widget);
  std::optional<Rect> titlebar, client;
  // GTK hides the header bar of a fullscreen window without unsetting it.
  if (auto* bar = gtk_window_get_titlebar(window);
      bar && gtk_widget_get_visible(bar) && gtk_widget_get_child_visible(bar))
    titlebar = allocation_of(bar);
  // A hidden child counts as none, so the layout falls back to the whole surface.
  if (auto* child = gtk_bin_get_child(GTK_BIN(window)); child && gtk_widget_get_visible(child))
    client = allocation_of(child);
  return frame_layout(surface, titlebar, client);
}

bool client_side_decorated(GtkWindow* window) {
  auto* style = gtk_widget_get_style_context(GTK_WIDGET(window));
  // GTK uses solid-csd instead of csd when it draws decorations without a shadow.
  return gtk_style_context_has_class(style, GTK_STYLE_CLASS_CSD) || gtk_style_context_has_class(style, "solid-csd");
}

bool is_wayland(GdkDisplay* display) {
#ifdef GDK_WINDOWING_WAYLAND
  return GDK_IS_WAYLAND_DISPLAY(display);
#else
  (void)display;
  return false;
#endif
}

bool knows_window_positions(GdkDisplay* display) { return !is_wayland(display); }

}  // namespace ostrel::window
