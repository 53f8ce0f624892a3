"""A headless Wayland compositor (sway) of the test's own, its keyboard, and
the program's windows as the compositor sees them (swaymsg). sway refuses to
run as root; the Wayland stage runs the tests as a normal user."""
from __future__ import annotations

import json
import os
import subprocess
import time
from dataclasses import dataclass
from pathlib import Path

from .keyboard import VirtualKeyboard
from .processes import Program

OUTPUT = (2560, 1440)  # the size of the X11 tests' screen

CONFIG = f"""
output HEADLESS-1 resolution {OUTPUT[0]}x{OUTPUT[1]} position 0 0
xwayland disable
# Windows float, so that they keep the size they ask for and can be moved
# and resized like on a desktop's stacking window manager.
for_window [app_id=".*"] floating enable
default_border none
default_floating_border none
focus_on_window_activation focus
"""


@dataclass(frozen=True)
class Rect:
    x: int
    y: int
    width: int
    height: int


@dataclass(frozen=True)
class SwayWindow:
    id: int          # sway's container id
    pid: int
    app_id: str
    rect: Rect       # the window geometry (the frame the user sees) on the output
    fullscreen: bool
    focused: bool

    @property
    def width(self) -> int:
        return self.rect.width

    @property
    def height(self) -> int:
        return self.rect.height


class Sway:
    def __init__(self, root: Path, runtime: Path, logs: Path, timeout: float = 15):
        # The socket goes into the runtime directory the program is given, as
        # in a desktop session: WebKit's sandbox reaches it there by name.
        self.runtime = runtime
        root.mkdir(parents=True)
        config = root / "sway.conf"
        config.write_text(CONFIG)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(root), "LANG": "C.UTF-8",
               "XDG_RUNTIME_DIR": str(self.runtime), "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman",
               "WLR_LIBINPUT_NO_DEVICES": "1"}
        self.program = Program(["sway", "-c", str(config)], env, logs, "sway")
        deadline = time.monotonic() + timeout
        while True:
            sockets = sorted(self.runtime.glob("wayland-*[0-9]"))
            ipc = sorted(self.runtime.glob("sway-ipc.*.sock"))
            if sockets and ipc:
                break
            if time.monotonic() > deadline or not self.program.running():
                self.stop()
                raise TimeoutError(f"sway did not start: {self.program.stderr()}")
            time.sleep(0.02)
        self.display = sockets[0].name
        self.ipc = str(ipc[0])
        self.msg("-t", "get_version")
        # The seat has no devices of its own; like a desktop's, it has its
        # keyboard before any program starts.
        try:
            self.keyboard = Keyboard(self, VirtualKeyboard(str(self.runtime), self.display))
        except Exception:
            self.stop()
            raise

    def msg(self, *args: str):
        result = subprocess.run(["swaymsg", "-s", self.ipc, "-r", *args], capture_output=True, text=True,
                                timeout=15)
        if result.returncode != 0:
            raise RuntimeError(f"swaymsg {' '.join(args)}: {result.stdout}{result.stderr}")
        return json.loads(result.stdout) if result.stdout.strip() else None

    def command(self, window_id: int, command: str) -> None:
        self.msg(f"[con_id={window_id}] {command}")

    def windows(self, pids: set[int] | None = None) -> list[SwayWindow]:
        found = []

        def walk(node):
            if node.get("pid") and (pids is None or node["pid"] in pids):
                r = node["rect"]
                found.append(SwayWindow(node["id"], node["pid"], node.get("app_id") or "",
                                        Rect(r["x"], r["y"], r["width"], r["height"]),
                                        bool(node.get("fullscreen_mode")), bool(node.get("focused"))))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(self.msg("-t", "get_tree"))
        return found

    def window(self, window_id: int) -> SwayWindow:
        for window in self.windows():
            if window.id == window_id:
                return window
        raise LookupError(f"no window {window_id}")

    def wait_for_window(self, pids: set[int], timeout: float) -> SwayWindow:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            windows = self.windows(pids)
            if windows:
                return windows[0]
            time.sleep(0.1)
        raise TimeoutError(f"no window of processes {sorted(pids)} within {timeout} s")

    def wait_for(self, window_id: int, predicate, timeout: float) -> SwayWindow:
        """Poll until predicate(window) holds; return the last state either way."""
        deadline = time.monotonic() + timeout
        window = self.window(window_id)
        while not predicate(window) and time.monotonic() < deadline:
            time.sleep(0.1)
            window = self.window(window_id)
        return window

    def request_close(self, window_id: int) -> None:
        """What a close button sends: the compositor asks the window to close
        (nothing when the window is already gone)."""
        try:
            self.command(window_id, "kill")
        except RuntimeError:
            pass

    def close_program(self, window_id: int, program, timeout: float) -> int | None:
        """Closes the window as its close button does and answers the
        program's exit status, or None if it still runs after `timeout`."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.request_close(window_id)
            try:
                return program.wait(min(2.0, max(0.1, deadline - time.monotonic())))
            except TimeoutError:
                continue
        return None

    def _client_env(self) -> dict[str, str]:
        return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": str(self.runtime),
                "WAYLAND_DISPLAY": self.display}

    def screenshot(self, path: Path) -> Path:
        subprocess.run(["grim", str(path)], env=self._client_env(), check=True, capture_output=True, timeout=30)
        return path

    def stop(self) -> None:
        if hasattr(self, "keyboard"):
            self.keyboard.keys.close()
        self.program.stop()


class Keyboard:
    """The seat's keyboard: focus(window) gives the window the keyboard
    focus, press(*chords) types into it (see VirtualKeyboard.press)."""

    def __init__(self, sway: Sway, keys: VirtualKeyboard):
        self.sway = sway
        self.keys = keys

    def focus(self, window_id: int, timeout: float = 15) -> None:
        self.sway.command(window_id, "focus")
        if not self.sway.wait_for(window_id, lambda w: w.focused, timeout).focused:
            raise TimeoutError(f"window {window_id} did not get the focus")

    def press(self, *chords: str) -> None:
        self.keys.press(*chords)
