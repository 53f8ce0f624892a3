#!/usr/bin/python3
"""Page bridge of ostrel-desktop against a bare WebKitGTK page and a bare
custom scheme, on the same loopback page under the same Xvfb.

The page (bench/bridge/page.js) measures, inside the page, with
performance.now():
  1. sequential round trips: one request at a time, microseconds each;
  2. many in flight: a batch of concurrent requests, milliseconds per batch;
  3. 64 MB from the page and back: an event with a 64 MB payload to the page's
     own listener (shell) against a 64 MB echo request (bare), and the same
     text sent to the bare scheme and back as raw bytes, without JSON; around
     the transfer the runner reads the program process's resident size
     (before, and the peak during it);
  the CPU time of the program and of the WebKit processes it started is read
  around the sequential round trips of plugin:app|name and of
  plugin:event|emit, which is less moved by the scheduling of the two
  processes than the time a round trip takes;
  4. a large command result through a channel: the pixels of an image the
     page made (plugin:image|rgba by script message, queued by the host and
     fetched with plugin:__SHELL_CHANNEL__|fetch) against a fetch of the same
     JSON text from the bare scheme;
  5. (shell only) the same number of pixels as a Uint8Array through
     plugin:image|new, from the call to its result, and the longest the page
     was blocked meanwhile (the largest gap of a 10 ms interval timer), each
     against JSON.stringify(Array.from(pixels)) in the same page.
Round trips use plugin:app|name, a granted command answered inside the
dispatch on the GUI thread, and again plugin:event|emit, which runs as a task
on the runtime (one hop to a worker and one back); the baseline sends the same
fetches (same headers, same JSON body, answer read the same way) to a scheme
that answers at once on the main thread. The programs take turns so that
drift of the machine hits both alike; medians over the runs are compared.
"""
from __future__ import annotations

import argparse
import json
import os
import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests" / "e2e"))
from support.pages import PageServer, page  # noqa: E402
from support.processes import Program  # noqa: E402
from support.sandbox import Sandbox  # noqa: E402
from support.xserver import Xvfb  # noqa: E402

RESULT_TIMEOUT = 300
# The page's marks, in the order it sends them.
MARKS = ("cpu-start", "cpu-end", "cpu-emit-start", "cpu-emit-end", "idle", "peak")
KEY_TIMEOUT = 60


def serve_invoke_key(server: PageServer, key_file: Path, program: Program) -> None:
    """Hands the page the key that the shell wrote for the harness."""
    deadline = time.monotonic() + KEY_TIMEOUT
    while not key_file.exists():
        if time.monotonic() > deadline:
            raise RuntimeError(f"no invoke key in {key_file}: --shell must be the test harness's program\n"
                               f"{program.stderr()}")
        time.sleep(0.05)
    server.add("/__invoke_key", key_file.read_bytes(), content_type="text/plain")


def status_kib(pid: int, field: str) -> int:
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    raise ValueError(f"no {field} for process {pid}")


def parent_of(pid: int) -> int:
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
        return int(stat[stat.rindex(")") + 2:].split()[1])
    except (OSError, ValueError):
        return -1  # gone meanwhile


def cpu_ns(pid: int) -> dict[str, int]:
    """Nanoseconds on a CPU so far, summed over the threads of each process:
    the program ("program") and the processes it started, by their names."""
    children = [int(p) for p in os.listdir("/proc") if p.isdigit() and parent_of(int(p)) == pid]
    times: dict[str, int] = {}
    for p in [pid] + children:
        try:
            name = "program" if p == pid else Path(f"/proc/{p}/comm").read_text().strip()
            total = sum(int(Path(f"/proc/{p}/task/{task}/schedstat").read_text().split()[0])
                        for task in os.listdir(f"/proc/{p}/task"))
        except (OSError, ValueError):
            continue  # a process or thread that ended meanwhile
        times[name] = times.get(name, 0) + total
    return times


def watch_program(server: PageServer, pid: int, count: int, readings: dict) -> None:
    """Answers the page's marks: the CPU time of the program's processes
    before and after each phase of sequential round trips, its resident size
    before the large transfer (then resets the peak) and the peak during it."""
    try:
        for name in MARKS:
            server.wait_for("/__mark", RESULT_TIMEOUT, count=count, query=f"name={name}")
            if name.startswith("cpu-"):
                readings[name] = cpu_ns(pid)
            elif name == "idle":
                readings["rssIdleKiB"] = status_kib(pid, "VmRSS")
                Path(f"/proc/{pid}/clear_refs").write_text("5")  # the peak starts again from here
            else:
                readings["rssPeakKiB"] = status_kib(pid, "VmHWM")
            server.add(f"/__marked-{name}", b"ok", content_type="text/plain")
    except (OSError, ValueError, TimeoutError) as e:
        readings["error"] = str(e)


def measure(argv: list[str], server: PageServer, display: str, work: Path, index: int,
            shell: bool) -> dict:
    sandbox = Sandbox.create(work / f"run-{index}")
    for name in MARKS:
        server.routes.pop(f"/__marked-{name}", None)
    key_file = sandbox.root / "invoke-key"
    env = sandbox.env(DISPLAY=display, OSTREL_TEST_INVOKE_KEY_FILE=str(key_file))
    program = Program(argv, env, sandbox.logs, "program", cwd=sandbox.tmp)
    readings: dict = {}
    watcher = threading.Thread(target=watch_program, args=(server, program.pid, index + 1, readings), daemon=True)
    watcher.start()
    try:
        if shell:
            serve_invoke_key(server, key_file, program)
        request = server.wait_for("/__result", RESULT_TIMEOUT, count=index + 1)
        result = json.loads(request.body)
        if "error" in result:
            raise RuntimeError(f"{argv[0]}: {result['error']}\n{program.stderr()}")
        watcher.join(RESULT_TIMEOUT)
        if "error" in readings:
            raise RuntimeError(f"memory readings: {readings['error']}")
        result.update(readings)
        return result
    finally:
        program.stop()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--shell", required=True,
                        help="the test harness's ostrel-desktop (OSTREL_TEST_EXPOSE_INVOKE_KEY), built to load the page URL")
    parser.add_argument("--baseline", required=True, help="ostrel-bridge-baseline")
    parser.add_argument("--other-shell", help="a second such ostrel-desktop (another tree, same page port) measured "
                                              "in the same runs, for before-and-after figures")
    parser.add_argument("--port", type=int, required=True, help="page port compiled into --shell")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sequential", type=int, default=2000)
    parser.add_argument("--concurrent", type=int, default=1000)
    parser.add_argument("--large-mib", type=int, default=64)
    parser.add_argument("--channel-mib", type=int, default=4, help="image bytes; the JSON text is about 3.6 times as long")
    args = parser.parse_args()

    settings = {"sequentialCount": args.sequential, "concurrentCount": args.concurrent,
                "largeBytes": args.large_mib << 20, "channelBytes": args.channel_mib << 20, "repeats": 5}
    server = PageServer(args.port)
    server.add("/", page("<h1>bridge benchmark</h1>",
                         head=f"<script>window.benchSettings = {json.dumps(settings)}</script>"
                              "<script src='/page.js'></script>"))
    server.add("/page.js", (HERE / "page.js").read_bytes(), content_type="text/javascript")
    programs = {"ostrel-desktop": [args.shell], "baseline": [args.baseline, server.url("/")]}
    if args.other_shell:
        programs["other ostrel-desktop"] = [args.other_shell]
    results: dict[str, list[dict]] = {name: [] for name in programs}
    runs = 0
    with tempfile.TemporaryDirectory(prefix="ostrel-bench-bridge-") as work_dir:
        work = Path(work_dir)
        xvfb = Xvfb(work / "xvfb-logs")
        try:
            for index in range(args.runs):
                names = list(programs)
                order = names[index % len(names):] + names[:index % len(names)]
                if index % 2:
                    order.reverse()
                for name in order:
                    results[name].append(measure(programs[name], server, xvfb.display, work, runs,
                                                 shell=name != "baseline"))
                    runs += 1
        finally:
            xvfb.stop()
            server.stop()

    def med(name: str, key: str) -> float:
        return statistics.median(r[key] for r in results[name])

    for name, rows in results.items():
        print(f"  {name} runs: " + "; ".join(
            f"{r['sequentialUs']:.0f} us, {r['concurrentMs']:.0f} ms, {r['largeMs']:.0f} ms, {r['channelMs']:.0f} ms"
            for r in rows))
    base = "baseline"
    mib = args.large_mib

    def growth(name: str) -> float:
        return statistics.median(r['rssPeakKiB'] - r['rssIdleKiB'] for r in results[name])

    def cpu_per_trip(name: str, phase: str = "cpu") -> dict[str, float]:
        """Median CPU microseconds per sequential round trip of a phase
        ("cpu": app|name, "cpu-emit": emit), by process and in all ("all");
        the page's 100 warm-up trips are counted too."""
        trips = args.sequential + 100
        per: dict[str, list[float]] = {}
        for r in results[name]:
            start, end = r[f"{phase}-start"], r[f"{phase}-end"]
            spent = {proc: (t - start.get(proc, 0)) / 1000 / trips for proc, t in end.items()}
            spent["all"] = sum(spent.values())
            for proc, us in spent.items():
                per.setdefault(proc, []).append(us)
        return {proc: statistics.median(v) for proc, v in per.items()}

    def cpu_line(indent: str, label: str, shell: str, phase: str) -> float:
        """Prints the CPU per trip of a phase by process; returns the ratio in all."""
        mine, bare_cpu = cpu_per_trip(shell, phase), cpu_per_trip(base, phase)
        ratio = mine["all"] / bare_cpu["all"]
        print(f"{indent}CPU per sequential {label}: " + "  ".join(
            f"{proc} shell {mine[proc]:.1f} us bare {bare_cpu.get(proc, 0):.1f} us"
            for proc in sorted(mine) if proc != "all") + f"  ratio {ratio:.3f}")
        return ratio

    def report(shell: str) -> None:
        cpu_ratio = cpu_line("  ", "round trip", shell, "cpu")
        print(f"  sequential round trip      shell {med(shell, 'sequentialUs'):8.1f} us   "
              f"bare {med(base, 'sequentialUs'):8.1f} us")
        print(f"    emit (runs as a task on the runtime): shell {med(shell, 'sequentialEmitUs'):.1f} us   "
              f"bare {med(base, 'sequentialEmitUs'):.1f} us   ratio "
              f"{med(shell, 'sequentialEmitUs') / med(base, 'sequentialEmitUs'):.3f}")
        cpu_emit_ratio = cpu_line("    ", "emit", shell, "cpu-emit")
        print(f"    shell, a command no group has (refused in dispatch): {med(shell, 'sequentialUnknownUs'):.1f} us")
        print(f"    shell, the same emit fetched by hand, without invoke's page side: {med(shell, 'sequentialRawUs'):.1f} us")
        print(f"  {args.concurrent} in flight            shell {med(shell, 'concurrentMs'):8.1f} ms   "
              f"bare {med(base, 'concurrentMs'):8.1f} ms")
        print(f"    emit in flight: shell {med(shell, 'concurrentEmitMs'):.1f} ms   bare {med(base, 'concurrentEmitMs'):.1f} ms   "
              f"ratio {med(shell, 'concurrentEmitMs') / med(base, 'concurrentEmitMs'):.3f}")
        print(f"    shell, the refused command in flight: {med(shell, 'concurrentUnknownMs'):.1f} ms")
        print(f"  {mib} MiB page->host->page    shell {med(shell, 'largeMs'):8.1f} ms   "
              f"bare {med(base, 'largeMs'):8.1f} ms   "
              f"({mib * 1000 / med(shell, 'largeMs'):.0f} vs {mib * 1000 / med(base, 'largeMs'):.0f} MiB/s)")
        print(f"    shell, until the emit was answered (text read and re-written by the host): "
              f"{med(shell, 'largeAnsweredMs'):.1f} ms")
        print(f"    shell, the same emit to an event nobody listens to (no delivery): "
              f"{med(shell, 'largeUploadMs'):.1f} ms")
        print(f"    shell page, evaluating a script that holds the text as a literal: {med(shell, 'largeEvalMs'):.1f} ms")
        print(f"    bare, the same text as raw bytes up and back (no JSON): {med(base, 'largeRawMs'):.1f} ms   "
              f"ratio to the shell {med(base, 'largeRawMs') / med(shell, 'largeMs'):.3f}")
        print(f"    shell process resident size: {med(shell, 'rssIdleKiB') / 1024:.0f} MiB before, peak "
              f"{growth(shell) / 1024:.0f} MiB above it ({growth(shell) / (mib * 1024):.2f} times the payload)")
        print(f"  {args.channel_mib} MiB image through a channel shell {med(shell, 'channelMs'):8.1f} ms   "
              f"bare {med(base, 'channelMs'):8.1f} ms")
        typed = {key: statistics.median(r["typedArray"][key] for r in results[shell])
                 for key in ("stringifyMs", "invokeMs", "blockMs")}
        print(f"  {args.channel_mib} MiB Uint8Array through plugin:image|new: {typed['invokeMs']:.1f} ms, "
              f"the page blocked at most {typed['blockMs']:.1f} ms; JSON.stringify(Array.from(pixels)) alone "
              f"{typed['stringifyMs']:.1f} ms")
        print(f"ratio to JSON.stringify(Array.from(pixels)): image|new {typed['invokeMs'] / typed['stringifyMs']:.3f}  "
              f"longest block {typed['blockMs'] / typed['stringifyMs']:.3f}")
        print(f"ratio shell/bare: round trip {med(shell, 'sequentialUs') / med(base, 'sequentialUs'):.3f}  "
              f"in flight {med(shell, 'concurrentMs') / med(base, 'concurrentMs'):.3f}  "
              f"large throughput {med(base, 'largeMs') / med(shell, 'largeMs'):.3f}  "
              f"channel throughput {med(base, 'channelMs') / med(shell, 'channelMs'):.3f}  "
              f"large against raw bytes {med(base, 'largeRawMs') / med(shell, 'largeMs'):.3f}  "
              f"CPU per round trip {cpu_ratio:.3f}  CPU per emit {cpu_emit_ratio:.3f}  "
              f"peak memory {growth(shell) / (mib * 1024):.2f} x payload (bare {growth(base) / (mib * 1024):.2f})")

    print(f"medians of {args.runs} runs each")
    print(f"  baseline process resident size: {med(base, 'rssIdleKiB') / 1024:.0f} MiB before the large transfer, "
          f"peak {growth(base) / 1024:.0f} MiB above it ({growth(base) / (mib * 1024):.2f} times the payload)")
    for shell in programs:
        if shell != base:
            print(f"{shell}:")
            report(shell)
    return 0


if __name__ == "__main__":
    sys.exit(main())
