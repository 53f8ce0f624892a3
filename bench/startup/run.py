#!/usr/bin/python3
"""Start-up time and memory of ostrel-desktop against the minimal WebKitGTK
program, on the same loopback page under the same Xvfb; with --appimage, also
of the same program started through its AppImage (the runtime mounts the
image, AppRun checks the libraries and starts the program), against the
unpacked program.

Time: from just before exec to the page's own load event, which the page
reports by requesting a URL from the loopback server (the same page and the
same report for both programs). Memory: the summed PSS of the program's whole
process tree (UI, web and network processes) once the page has loaded; for
the AppImage also the ratio of the summed RSS, since its libraries are its
own copies, which PSS charges to it whole, while the unpacked program shares
the system's with whatever else runs on the machine.
Every run starts with a fresh HOME/XDG_* (a first start for both programs);
one discarded warm-up run of each fills the disk cache first. The programs
take turns so that drift of the machine hits both alike.
"""
from __future__ import annotations

import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from support.pages import PageServer, page  # noqa: E402
from support.processes import Program, tree_pss_kib, tree_rss_kib  # noqa: E402
from support.sandbox import Sandbox  # noqa: E402
from support.xserver import Xvfb  # noqa: E402

LOAD_TIMEOUT = 60
SETTLE = 1.0  # seconds between the load event and reading memory


class SessionBus:
    """A D-Bus session bus shared by both programs, as a desktop session has.
    Without one, a web context with its own website data manager waits for
    a bus that never answers, which says nothing about start-up on a desktop."""

    def __init__(self, logs: Path):
        logs.mkdir(parents=True, exist_ok=True)
        self.process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=open(logs / "dbus.log", "wb"), text=True)
        self.address = self.process.stdout.readline().strip()
        if not self.address:
            self.process.kill()
            raise RuntimeError("dbus-daemon printed no address")

    def stop(self) -> None:
        self.process.kill()
        self.process.wait(timeout=10)


def measure(argv: list[str], server: PageServer, display: str, bus: str, work: Path, index: int,
            loads_before: int) -> tuple[float, int, int]:
    sandbox = Sandbox.create(work / f"run-{index}")
    program = Program(argv, sandbox.env(DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=bus), sandbox.logs,
                      "program", cwd=sandbox.tmp)
    try:
        loaded = server.wait_loaded("/", LOAD_TIMEOUT, count=loads_before + 1)
        seconds = loaded.time - program.started
        time.sleep(SETTLE)
        if not program.running():
            raise RuntimeError(f"{argv[0]} ended early: {program.stderr()}")
        return seconds, tree_pss_kib(program.pid), tree_rss_kib(program.pid)
    finally:
        # Asked first, so that an AppImage's runtime unmounts its image.
        os.kill(program.pid, signal.SIGTERM)
        try:
            program.wait(10)
        except TimeoutError:
            pass
        program.stop()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--shell", required=True, help="ostrel-desktop built to load the page URL")
    parser.add_argument("--baseline", required=True, help="ostrel-startup-baseline")
    parser.add_argument("--port", type=int, required=True, help="page port compiled into --shell")
    parser.add_argument("--appimage", help="the AppImage of --shell's build, measured beside it")
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()

    server = PageServer(args.port)
    server.add("/", page("<h1>start-up benchmark</h1><p>" + "text " * 200 + "</p>"))
    programs = {"ostrel-desktop": [args.shell], "baseline": [args.baseline, server.url("/")]}
    if args.appimage:
        programs["AppImage"] = [args.appimage]
    results: dict[str, list[tuple[float, int, int]]] = {name: [] for name in programs}
    loads = 0
    with tempfile.TemporaryDirectory(prefix="ostrel-bench-startup-") as work_dir:
        work = Path(work_dir)
        xvfb = Xvfb(work / "xvfb-logs")
        bus = SessionBus(work / "dbus-logs")
        try:
            for index in range(args.runs + 1):
                order = list(programs)[index % len(programs):] + list(programs)[:index % len(programs)]
                for name in order:
                    result = measure(programs[name], server, xvfb.display, bus.address, work,
                                     index * len(programs) + order.index(name), loads)
                    loads += 1
                    if index > 0:  # index 0 is the warm-up
                        results[name].append(result)
        finally:
            bus.stop()
            xvfb.stop()
            server.stop()

    medians = {name: (statistics.median(t for t, _, _ in runs), statistics.median(m for _, m, _ in runs),
                      statistics.median(r for _, _, r in runs))
               for name, runs in results.items()}
    for name, runs in results.items():
        print(f"  {name} runs (ms/MiB): " +
              " ".join(f"{t * 1000:.0f}/{m / 1024:.0f}" for t, m, _ in runs))
    print(f"start-up to page load event and process-tree PSS after load, median of {args.runs} runs")
    for name, (seconds, kib, _) in medians.items():
        print(f"  {name:15} {seconds * 1000:8.1f} ms  {kib / 1024:8.1f} MiB")
    shell, base = medians["ostrel-desktop"], medians["baseline"]
    print(f"ratio ostrel/baseline: time {shell[0] / base[0]:.3f}  memory {shell[1] / base[1]:.3f}")
    if "AppImage" in medians:
        image = medians["AppImage"]
        print(f"AppImage against the unpacked program: time {(image[0] - shell[0]) * 1000:+.1f} ms "
              f"(ratio {image[0] / shell[0]:.3f})  memory {(image[1] - shell[1]) / 1024:+.1f} MiB "
              f"(ratio {image[1] / shell[1]:.3f}; resident {image[2] / shell[2]:.3f})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
