"""Helpers shared by the load and hostile-page tests."""
from __future__ import annotations

from pathlib import Path

# Headers of a hand-made bridge request, apart from the invoke key.
BRIDGE_HEADERS = {"Content-Type": "application/json", "Shell-Callback": "1", "Shell-Error": "2"}


def driver_stderr_lines(logs: Path) -> list[str]:
    """Standard-error lines of programs run under WebKitWebDriver, which
    hands them its own standard error."""
    return [line for path in sorted(logs.glob("webdriver-*.stderr"))
            for line in path.read_text(errors="replace").splitlines()]
