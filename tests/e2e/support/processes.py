"""Starting programs with captured output and cleaning up their whole tree.

WebKitGTK starts a web process and a network process as children of the UI
process; every helper here works on the full tree so nothing outlives a test.
"""
from __future__ import annotations

import os
import re
import signal
import socket
import subprocess
import time
from pathlib import Path


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port: int, timeout: float) -> None:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with socket.socket() as s:
            s.settimeout(0.2)
            if s.connect_ex(("127.0.0.1", port)) == 0:
                return
        time.sleep(0.05)
    raise TimeoutError(f"nothing listens on 127.0.0.1:{port} after {timeout} s")


def _parent_map() -> dict[int, int]:
    parents = {}
    for entry in os.scandir("/proc"):
        if not entry.name.isdigit():
            continue
        try:
            stat = Path(entry.path, "stat").read_text()
        except OSError:
            continue
        # The command name may hold spaces and parentheses: split after the last ")".
        fields = stat[stat.rfind(")") + 2:].split()
        parents[int(entry.name)] = int(fields[1])
    return parents


def process_tree(pid: int) -> list[int]:
    """pid and all its living descendants."""
    parents = _parent_map()
    tree, frontier = [pid], [pid]
    while frontier:
        current = frontier.pop()
        children = [child for child, parent in parents.items() if parent == current]
        tree += children
        frontier += children
    return [p for p in tree if Path(f"/proc/{p}").exists()]


def children_named(pid: int, name: str) -> list[int]:
    found = []
    for p in process_tree(pid)[1:]:
        try:
            if Path(f"/proc/{p}/comm").read_text().strip() == name[:15]:
                found.append(p)
        except OSError:
            pass
    return found


def _rollup(pid: int) -> dict[str, int]:
    """The KiB figures of the process's smaps_rollup, by name."""
    figures = {}
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines()[1:]:
        name, _, rest = line.partition(":")
        if rest.split():
            figures[name] = int(rest.split()[0])
    return figures


def pss_kib(pid: int) -> int:
    figures = _rollup(pid)
    if "Pss" not in figures:
        raise ValueError(f"no Pss line for process {pid}")
    return figures["Pss"]


def allocated_kib(pid: int) -> int:
    """The process's share of the memory it allocated: anonymous and shared
    memory, without the pages of files it maps (libraries), whose share
    changes whenever another program mapping the same files starts or ends."""
    figures = _rollup(pid)
    if "Pss_Anon" in figures and "Pss_Shmem" in figures:
        return figures["Pss_Anon"] + figures["Pss_Shmem"]
    return pss_kib(pid)  # kernels before 5.9 split no figures


def tree_pss_kib(pid: int) -> int:
    total = 0
    for p in process_tree(pid):
        try:
            total += pss_kib(p)
        except (OSError, ValueError):
            pass  # the process ended while we were reading
    return total


def tree_rss_kib(pid: int) -> int:
    """The resident memory of the whole tree, pages it shares with programs
    outside the tree counted whole (PSS splits them): beside PSS it shows
    what the tree holds where it shares nothing, as an AppImage's own copies
    of the libraries."""
    total = 0
    for p in process_tree(pid):
        try:
            total += _rollup(p)["Rss"]
        except (OSError, KeyError):
            pass  # the process ended while we were reading
    return total


def kill_tree(pid: int) -> None:
    for p in process_tree(pid):
        try:
            os.kill(p, signal.SIGKILL)
        except ProcessLookupError:
            pass


class Program:
    """A started program whose stdout and stderr go to files in `logs`."""

    def __init__(self, argv: list[str], env: dict[str, str], logs: Path, name: str,
                 cwd: Path | None = None, pass_fds: tuple[int, ...] = ()):
        logs.mkdir(parents=True, exist_ok=True)
        self.argv = argv
        self.stdout_path = logs / f"{name}.stdout"
        self.stderr_path = logs / f"{name}.stderr"
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.started = time.monotonic()
            self.process = subprocess.Popen(argv, env=env, stdout=out, stderr=err,
                                            stdin=subprocess.DEVNULL, cwd=cwd,
                                            pass_fds=pass_fds, start_new_session=True)

    @property
    def pid(self) -> int:
        return self.process.pid

    def wait(self, timeout: float) -> int:
        """The exit status; raises TimeoutError if the program still runs."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"{self.argv[0]} still runs after {timeout} s") from None

    def running(self) -> bool:
        return self.process.poll() is None

    def stdout(self) -> str:
        return self.stdout_path.read_text(errors="replace")

    def stderr(self) -> str:
        return self.stderr_path.read_text(errors="replace")

    def stop(self) -> None:
        """Kill the program and every process it started."""
        if self.running():
            kill_tree(self.pid)
        # Children whose parent already ended were handed to init, but they
        # are still in the program's process group.
        try:
            os.killpg(self.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass


# WebKit's web process, left behind when the program ends at once (as it
# must), may report a load that the gone program could no longer serve. It
# is WebKit's, not the program's, and the only output tolerated.
ORPHANED_LOAD_REPORT = ("ERROR: WebKit encountered an internal error. This is a WebKit bug.\n"
                        "Source/WebKit/WebProcess/Network/WebLoaderStrategy.cpp(618) : "
                        "void WebKit::WebLoaderStrategy::internallyFailedLoadTimerFired()\n")


# Under Wayland, WebKit's sandboxed web process reads the desktop's settings
# through xdg-desktop-portal and warns where none is installed, as on this
# test machine (desktops have one: WebKitGTK's packages recommend it).
PORTAL_WARNING = re.compile(
    r"\n?\(WebKitWebProcess:\d+\): Gdk-WARNING \*\*: [0-9:.]+: Failed to read portal settings: [^\n]*\n")


def program_output(program: Program) -> tuple[str, str]:
    """The program's standard output and error, without WebKit's reports above."""
    return program.stdout(), PORTAL_WARNING.sub("", program.stderr().replace(ORPHANED_LOAD_REPORT, ""))
