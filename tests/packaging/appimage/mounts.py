"""Which mounts an AppImage has: shared by the runtime's packaging tests and
the AppImage end-to-end tests beside this file."""
from __future__ import annotations

from pathlib import Path


def mounts_of(path) -> list[str]:
    """Mount points whose source is the file at `path`, as this process's
    mount namespace sees them (the runtime names its image as the source)."""
    found = []
    for line in Path("/proc/self/mountinfo").read_text(encoding="utf-8").splitlines():
        fields = line.split()
        source = fields[fields.index("-") + 2].replace("\\040", " ")
        if source == str(path):
            found.append(fields[4])
    return found
