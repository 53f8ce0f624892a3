"""Reading the program's windows from the X server (python-xlib)."""
from __future__ import annotations

import time
from dataclasses import dataclass

from Xlib import X, Xatom, Xutil, display as xdisplay, error as xerror, protocol


@dataclass(frozen=True)
class WindowInfo:
    id: int
    width: int
    height: int
    min_width: int | None
    min_height: int | None


class XWindows:
    def __init__(self, display: str):
        self.connection = xdisplay.Display(display)
        self.root = self.connection.screen().root
        self.pid_atom = self.connection.intern_atom("_NET_WM_PID")
        self.protocols_atom = self.connection.intern_atom("WM_PROTOCOLS")
        self.delete_atom = self.connection.intern_atom("WM_DELETE_WINDOW")

    def close(self) -> None:
        self.connection.close()

    def _walk(self, window, depth: int):
        # Top-level clients sit on the root, or one or two levels down inside
        # a window manager's frames.
        try:
            children = window.query_tree().children
        except xerror.XError:
            return
        for child in children:
            yield child
            if depth > 0:
                yield from self._walk(child, depth - 1)

    def client_windows(self, pids: set[int]) -> list[WindowInfo]:
        """Mapped client windows (with WM_PROTOCOLS) owned by one of `pids`."""
        found = []
        for window in self._walk(self.root, 2):
            try:
                if window.get_attributes().map_state != X.IsViewable:
                    continue
                pid = window.get_full_property(self.pid_atom, Xatom.CARDINAL)
                if pid is None or pid.value[0] not in pids:
                    continue
                if window.get_full_property(self.protocols_atom, Xatom.ATOM) is None:
                    continue
                found.append(self._info(window))
            except xerror.XError:
                continue  # the window went away while we looked at it
        return found

    def _info(self, window) -> WindowInfo:
        geometry = window.get_geometry()
        hints = window.get_wm_normal_hints()
        has_min = hints is not None and hints.flags & Xutil.PMinSize
        return WindowInfo(window.id, geometry.width, geometry.height,
                          hints.min_width if has_min else None,
                          hints.min_height if has_min else None)

    def info(self, window_id: int) -> WindowInfo:
        return self._info(self.connection.create_resource_object("window", window_id))

    def wm_class(self, window_id: int) -> tuple[str, str] | None:
        """The window's WM_CLASS: (instance name, class name)."""
        return self.connection.create_resource_object("window", window_id).get_wm_class()

    def wait_for_window(self, pids: set[int], timeout: float) -> WindowInfo:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            windows = self.client_windows(pids)
            if windows:
                return windows[0]
            time.sleep(0.1)
        raise TimeoutError(f"no window of processes {sorted(pids)} within {timeout} s")

    def wait_for_size(self, window_id: int, predicate, timeout: float) -> WindowInfo:
        """Poll until predicate(info) holds; return the last info either way."""
        deadline = time.monotonic() + timeout
        info = self.info(window_id)
        while not predicate(info) and time.monotonic() < deadline:
            time.sleep(0.1)
            info = self.info(window_id)
        return info

    def popups(self) -> list[int]:
        """Mapped override-redirect windows on the root: open menus."""
        found = []
        for window in self._walk(self.root, 0):
            try:
                attributes = window.get_attributes()
                if attributes.map_state == X.IsViewable and attributes.override_redirect:
                    found.append(window.id)
            except xerror.XError:
                continue
        return found

    def wait_for_popup(self, timeout: float) -> int:
        """Waits until a menu is open; answers its window."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            popups = self.popups()
            if popups:
                return popups[-1]
            time.sleep(0.05)
        raise TimeoutError(f"no menu opened within {timeout} s")

    def request_close(self, window_id: int) -> None:
        """What a window manager's close button sends: WM_DELETE_WINDOW."""
        window = self.connection.create_resource_object("window", window_id)
        event = protocol.event.ClientMessage(
            window=window, client_type=self.protocols_atom,
            data=(32, [self.delete_atom, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        self.connection.flush()

    def close_program(self, window_id: int, program, timeout: float) -> int | None:
        """Closes the window as its close button does and answers the
        program's exit status, or None if it still runs after `timeout`. A
        request that arrives while the window is just being set up may be
        ignored, so it is sent again while the program runs."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.request_close(window_id)
            try:
                return program.wait(min(2.0, max(0.1, deadline - time.monotonic())))
            except TimeoutError:
                continue
        return None


def x_tool(display: str, *argv: str) -> None:
    """Run an X client tool (xdotool, wmctrl) against display, with a time-out."""
    import os
    import subprocess
    subprocess.run(list(argv), env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                                    "DISPLAY": display},
                   check=True, timeout=10, stdout=subprocess.DEVNULL)


class XKeyboard:
    """Keys typed through the X server (xdotool's XTEST), as the keyboard
    types them: focus(window) activates the window (under a window manager),
    press(*chords) types into it, with chords like "ctrl+s" or "F10"."""

    def __init__(self, display: str):
        self.display = display

    def focus(self, window_id: int) -> None:
        x_tool(self.display, "xdotool", "windowactivate", "--sync", str(window_id))

    def press(self, *chords: str) -> None:
        x_tool(self.display, "xdotool", "key", *chords)
