/*
 * Turns a back or forward button event into JavaScript that replays it in the page as a DOM mouse
 * event. The mask function translates held buttons from GDK's numbering to the DOM's, and the
 * script builder takes such a mask in the event it is given. Neither keeps state, so the caller
 * must track whether back and forward are held.
 */
#include "window/mouse_buttons.hpp"

#include <gdk/gdk.h>

#include <fmt/core.h>

namespace ostrel::window {

// GDK's button 2 is the middle one and 3 the right, while the DOM gives right 2 and middle 4,
// hence the crossed order. Left and right with back held give 1 | 2 | 8 = 11.
unsigned dom_buttons_mask(unsigned gdk_state, bool back_held, bool forward_held) {
  unsigned mask = 0;
  if (gdk_state & GDK_BUTTON1_MASK) mask |= 1;
  if (gdk_state & GDK_BUTTON3_MASK) mask |= 2;
  if (gdk_state & GDK_BUTTON2_MASK) mask |= 4;
  if (back_held) mask |= 8;
  if (forward_held) mask |= 16;
  return mask;
}

std::string nav_button_script(const NavButtonEvent& e) {
  // Any button other than 8 counts as forward, so the caller must filter first.
  const bool back = e.gtk_button == 8;
  const int dom_button = back ? 3 : 4;
  const char* type = e.press ? "mousedown" : "mouseup";
  const char* history = back ? "back" : "forward";
  // x/y, layerX/Y and pageX/Y are not part of MouseEventInit; they are set on
  // the event object so the page sees the pointer position in all of them.
  return fmt::format(
      "(function () {{"
      " const x = {x}, y = {y};"
      " const target = document.elementFromPoint(x, y) || document.body || document.documentElement;"
      " if (!target) return;"
      " const ev = new MouseEvent('{type}', {{ button: {button}, buttons: {buttons}, clientX: x, clientY: y,"
      " screenX: x + window.screenX, screenY: y + window.screenY, detail: {detail}, bubbles: true,"
      " cancelable: true, composed: true, ctrlKey: {ctrl}, metaKey: {meta}, shiftKey: {shift}, altKey: {alt} }});"
      " for (const k of ['x', 'y', 'layerX', 'layerY', 'pageX', 'pageY'])"
      " Object.defineProperty(ev, k, {{ value: k.endsWith('X') || k === 'x' ? x : y }});"
      " target.dispatchEvent(ev);"
      " if ({is_up} && !ev.defaultPrevented) window.history.{history}();"
      " }})()",
      fmt::arg("x", e.x), fmt::arg("y", e.y), fmt::arg("type", type), fmt::arg("button", dom_button),
      fmt::arg("buttons", e.buttons), fmt::arg("detail", e.detail), fmt::arg("ctrl", e.ctrl), fmt::arg("meta", e.meta),
      fmt::arg("shift", e.shift), fmt::arg("alt", e.alt), fmt::arg("is_up", !e.press), fmt::arg("history", history));
}

}  // namespace ostrel::window
