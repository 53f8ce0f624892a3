"""A D-Bus session bus of the test run's own, as every desktop session has
one. Without a bus, WebKit's sandboxed web process warns on standard error
that it cannot reach it (or the accessibility bus it finds through it)."""
from __future__ import annotations

import os
import select
import time
from pathlib import Path

from .processes import Program


class SessionBus:
    def __init__(self, root: Path, logs: Path, timeout: float = 15):
        dirs = {name: root / name for name in ("home", "runtime", "config", "cache", "data")}
        for path in dirs.values():
            path.mkdir(parents=True, exist_ok=True)
        dirs["runtime"].chmod(0o700)
        # What the bus starts on demand (the accessibility bus, dconf) gets
        # this environment: private directories, nothing of the machine's user.
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
               "HOME": str(dirs["home"]), "XDG_RUNTIME_DIR": str(dirs["runtime"]),
               "XDG_CONFIG_HOME": str(dirs["config"]), "XDG_CACHE_HOME": str(dirs["cache"]),
               "XDG_DATA_HOME": str(dirs["data"])}
        read_end, write_end = os.pipe()
        try:
            self.program = Program(["dbus-daemon", "--session", "--nofork", "--nosyslog",
                                    f"--print-address={write_end}", f"--address=unix:path={root}/bus"],
                                   env, logs, "session-bus", pass_fds=(write_end,))
        finally:
            os.close(write_end)
        try:
            address = b""
            deadline = time.monotonic() + timeout
            while not address.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise TimeoutError(f"dbus-daemon gave no address within {timeout} s")
                chunk = os.read(read_end, 256)
                if not chunk:
                    raise RuntimeError(f"dbus-daemon ended: {self.program.stderr()}")
                address += chunk
        except BaseException:
            self.program.stop()
            raise
        finally:
            os.close(read_end)
        self.address = address.decode().strip()

    def stop(self) -> None:
        self.program.stop()
