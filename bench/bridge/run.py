#!/usr/bin/python3
"""Page bridge of ostrel-desktop against a bare WebKitGTK page and a bare
custom scheme, on the same loopback page under the same Xvfb.

The page (bench/bridge/page.js) measures, inside the page, with
performance.now():
  1. sequential round trips: one request at a time, microseconds each;
  2. many in flight: a batch of concurrent requests, milliseconds per batch;
  3. 64 MB from the page and back: an event with a 64 MB payload to the page's
     own listener (shell) against a 64 MB echo request (bare);
  4. a large command result through a channel: the pixels of an image the
     page made (plugin:image|rgba by script message, queued by the host and
     fetched with plugin:__SHELL_CHANNEL__|fetch) against a fetch of the same
     JSON text from the bare scheme.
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
import statistics
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests" / "e2e"))
from support.pages import PageServer, page  # noqa: E402
from support.processes import Program  # noqa: E402
from support.sandbox import Sandbox  # noqa: E402
from support.xserver import Xvfb  # noqa: E402

RESULT_TIMEOUT = 300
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


def measure(argv: list[str], server: PageServer, display: str, work: Path, index: int,
            shell: bool) -> dict:
    sandbox = Sandbox.create(work / f"run-{index}")
    key_file = sandbox.root / "invoke-key"
    env = sandbox.env(DISPLAY=display, OSTREL_TEST_INVOKE_KEY_FILE=str(key_file))
    program = Program(argv, env, sandbox.logs, "program", cwd=sandbox.tmp)
    try:
        if shell:
            serve_invoke_key(server, key_file, program)
        request = server.wait_for("/__result", RESULT_TIMEOUT, count=index + 1)
        result = json.loads(request.body)
        if "error" in result:
            raise RuntimeError(f"{argv[0]}: {result['error']}\n{program.stderr()}")
        return result
    finally:
        program.stop()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--shell", required=True,
                        help="the test harness's ostrel-desktop (OSTREL_TEST_EXPOSE_INVOKE_KEY), built to load the page URL")
    parser.add_argument("--baseline", required=True, help="ostrel-bridge-baseline")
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
    results: dict[str, list[dict]] = {name: [] for name in programs}
    runs = 0
    with tempfile.TemporaryDirectory(prefix="ostrel-bench-bridge-") as work_dir:
        work = Path(work_dir)
        xvfb = Xvfb(work / "xvfb-logs")
        try:
            for index in range(args.runs):
                order = list(programs) if index % 2 == 0 else list(reversed(programs))
                for name in order:
                    results[name].append(measure(programs[name], server, xvfb.display, work, runs,
                                                 shell=name == "ostrel-desktop"))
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
    shell, base = "ostrel-desktop", "baseline"
    mib = args.large_mib
    print(f"medians of {args.runs} runs each")
    print(f"  sequential round trip      shell {med(shell, 'sequentialUs'):8.1f} us   "
          f"bare {med(base, 'sequentialUs'):8.1f} us")
    print(f"    emit (runs as a task on the runtime): shell {med(shell, 'sequentialEmitUs'):.1f} us   "
          f"bare {med(base, 'sequentialEmitUs'):.1f} us   ratio "
          f"{med(shell, 'sequentialEmitUs') / med(base, 'sequentialEmitUs'):.3f}")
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
    print(f"  {args.channel_mib} MiB image through a channel shell {med(shell, 'channelMs'):8.1f} ms   "
          f"bare {med(base, 'channelMs'):8.1f} ms")
    print(f"ratio shell/bare: round trip {med(shell, 'sequentialUs') / med(base, 'sequentialUs'):.3f}  "
          f"in flight {med(shell, 'concurrentMs') / med(base, 'concurrentMs'):.3f}  "
          f"large throughput {med(base, 'largeMs') / med(shell, 'largeMs'):.3f}  "
          f"channel throughput {med(base, 'channelMs') / med(shell, 'channelMs'):.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
