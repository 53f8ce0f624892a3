"""Which mounts an AppImage has: shared by the runtime's packaging tests and
the AppImage end-to-end tests beside this file."""
from __future__ import annotations

import os
import re
from pathlib import Path


def _unescaped(field: bytes) -> bytes:
    """A mountinfo field as it was given: the kernel writes space, tab,
    newline and backslash as three octal digits after a backslash."""
    return re.sub(rb"\\([0-7]{3})", lambda m: bytes([int(m.group(1), 8)]), field)


def _entries():
    """(mount point, per-mount options, source, super options) of every
    mount this process's mount namespace sees, as bytes."""
    for line in Path("/proc/self/mountinfo").read_bytes().splitlines():
        fields = line.split(b" ")
        rest = fields.index(b"-")
        yield (_unescaped(fields[4]), fields[5], _unescaped(fields[rest + 2]), fields[rest + 3])


def mounts_of(path) -> list[str]:
    """Mount points whose source is the file at `path`, as this process's
    mount namespace sees them (the runtime names its image as the source)."""
    wanted = os.fsencode(path)
    return [os.fsdecode(point) for point, _, source, _ in _entries() if source == wanted]


def mount_options(mountpoint) -> set[str]:
    """The options of the mount at `mountpoint`: the mount's own and those of
    its file system, together."""
    wanted = os.fsencode(mountpoint)
    for point, options, _, super_options in _entries():
        if point == wanted:
            return set(os.fsdecode(options + b"," + super_options).split(","))
    raise AssertionError(f"nothing is mounted at {mountpoint}")
