"""A private X server (Xvfb) and, for tests that need one, a window manager."""
from __future__ import annotations

import os
import select
import time
from pathlib import Path

from Xlib import Xatom, display as xdisplay

from .processes import Program

SCREEN = "2560x1440x24"


class Xvfb:
    """Xvfb on a display number it picks itself (-displayfd)."""

    def __init__(self, logs: Path, screen: str = SCREEN, timeout: float = 15):
        read_end, write_end = os.pipe()
        try:
            self.program = Program(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen,
                 "-nolisten", "tcp", "-noreset"],
                env={"PATH": os.environ.get("PATH", "/usr/bin:/bin")}, logs=logs, name="xvfb",
                pass_fds=(write_end,))
        finally:
            os.close(write_end)
        try:
            number = b""
            deadline = time.monotonic() + timeout
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise TimeoutError(f"Xvfb gave no display number within {timeout} s")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise RuntimeError(f"Xvfb ended: {self.program.stderr()}")
                number += chunk
        except BaseException:
            self.program.stop()
            raise
        finally:
            os.close(read_end)
        self.display = f":{int(number)}"

    def stop(self) -> None:
        self.program.stop()


class Openbox:
    """openbox managing `display`; ready once it has announced itself on the root."""

    def __init__(self, display: str, env: dict[str, str], logs: Path, timeout: float = 15):
        self.program = Program(["openbox", "--sm-disable"], env={**env, "DISPLAY": display},
                               logs=logs, name="openbox")
        connection = xdisplay.Display(display)
        try:
            check = connection.intern_atom("_NET_SUPPORTING_WM_CHECK")
            root = connection.screen().root
            deadline = time.monotonic() + timeout
            while root.get_full_property(check, Xatom.WINDOW) is None:
                if time.monotonic() > deadline or not self.program.running():
                    self.program.stop()
                    raise TimeoutError(f"openbox did not start: {self.program.stderr()}")
                time.sleep(0.05)
        finally:
            connection.close()

    def stop(self) -> None:
        self.program.stop()

