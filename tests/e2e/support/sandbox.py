"""A private HOME, XDG_* and TMPDIR, and the minimal environment built on them."""
from __future__ import annotations

import os
import shutil
import tempfile
from dataclasses import dataclass
from pathlib import Path


@dataclass
class Sandbox:
    root: Path
    home: Path
    data: Path
    config: Path
    cache: Path
    runtime: Path
    tmp: Path
    logs: Path
    bus: str | None = None  # the session bus's address

    @classmethod
    def create(cls, root: Path, bus: str | None = None) -> "Sandbox":
        dirs = {name: root / name for name in ("home", "data", "config", "cache", "tmp", "logs")}
        for path in dirs.values():
            path.mkdir(parents=True)
        # Short, unlike the test's directory: WebKit's sandbox binds sockets
        # in it, and a socket's path must fit in 108 bytes.
        dirs["runtime"] = Path(tempfile.mkdtemp(prefix="rt-"))
        return cls(root=root, bus=bus, **dirs)

    def remove_runtime(self) -> None:
        shutil.rmtree(self.runtime, ignore_errors=True)

    def env(self, **overrides: str | None) -> dict[str, str]:
        """A minimal environment: nothing of the machine's user leaks in.
        A value of None removes the variable."""
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "HOME": str(self.home),
            "XDG_DATA_HOME": str(self.data),
            "XDG_CONFIG_HOME": str(self.config),
            "XDG_CACHE_HOME": str(self.cache),
            "XDG_RUNTIME_DIR": str(self.runtime),
            "TMPDIR": str(self.tmp),
            # Without a session bus, a socket that does not exist fails at once.
            "DBUS_SESSION_BUS_ADDRESS": self.bus or f"unix:path={self.runtime}/no-bus",
            "NO_AT_BRIDGE": "1",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
        }
        for name, value in overrides.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        return env
