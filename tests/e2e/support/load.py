"""Helpers shared by the load and hostile-page tests."""
from __future__ import annotations

from pathlib import Path

# Headers of a hand-made bridge request, apart from the invoke key.
BRIDGE_HEADERS = {"Content-Type": "application/json", "Shell-Callback": "1", "Shell-Error": "2"}

# Page functions for load runs, on top of the probe helpers:
# load.invokes(n) starts n invokes of plugin:app|name at once and, while they
# are in flight, times one more; load.timedProbe() times one invoke.
LOAD_HELPERS = """<script>
window.load = (() => {
  const invoke = (cmd, args) => __SHELL_INTERNALS__.invoke(cmd, args)

  async function timedProbe() {
    const started = performance.now()
    const answer = await probe.settle(invoke('plugin:app|name'), 30000)
    return {answer, ms: performance.now() - started}
  }

  async function invokes(count) {
    const all = Array.from({length: count}, () => probe.settle(invoke('plugin:app|name'), 60000))
    const probeCall = await timedProbe()
    const settled = await Promise.all(all)
    const tally = {}
    for (const s of settled) {
      const key = JSON.stringify(s)
      tally[key] = (tally[key] || 0) + 1
    }
    return {tally, probe: probeCall}
  }

  return {invokes, timedProbe}
})()
</script>"""


def driver_stderr_lines(logs: Path) -> list[str]:
    """Standard-error lines of programs run under WebKitWebDriver, which
    hands them its own standard error."""
    return [line for path in sorted(logs.glob("webdriver-*.stderr"))
            for line in path.read_text(errors="replace").splitlines()]
