"""The bridge under load from one page: many invokes in flight, a steady
stream of events, 64 MiB payloads and large results, reloads with requests
pending. Every promise the bridge does not leave pending on purpose settles,
the window keeps answering a probe request, no answer reaches another page's
callbacks, the shell gives back what the load took, and the process tree
does not keep growing from one round of load to the next."""
import time
from pathlib import Path

import pytest

from support.bridge import bridge_page, run
from support.load import LOAD_HELPERS, run_long
from support.processes import allocated_kib, process_tree

PROBE_BOUND_MS = 5000  # a probe request during load is answered within this
APP_NAME = "Ostrel"
NAME_OK = '{"ok":"%s"}' % APP_NAME


def _start(automation, page_server, settings, head=""):
    page_server.add("/", bridge_page("load", head=LOAD_HELPERS + head))
    started = automation()
    started.driver.set_script_timeout(180)
    started.driver.get(settings.page_url)
    return started


def test_ten_thousand_invokes_in_flight_all_settle(automation, page_server, settings):
    driver = _start(automation, page_server, settings).driver
    got = run(driver, "return load.invokes(10000)")
    assert got["tally"] == {NAME_OK: 10000}
    assert got["probe"]["answer"] == {"ok": APP_NAME}
    assert got["probe"]["ms"] < PROBE_BOUND_MS, got["probe"]


def test_a_thousand_events_a_second_for_thirty_seconds_are_all_delivered(automation, page_server, settings):
    driver = _start(automation, page_server, settings).driver
    got = run_long(driver, "load.events(30, 1000)", 180)
    print("events:", got)
    assert got["sent"] == 30000 and got["emitted"] == {'{"ok":null}': 30000}, got
    # Emits travel by concurrent requests, so only the set of payloads is
    # fixed, not their order.
    assert (got["delivered"], got["duplicates"]) == (30000, 0), got
    # The window answered a probe in every second of the run.
    assert got["probes"] >= 29 and got["probeFailures"] == 0, got
    assert got["slowestProbeMs"] < PROBE_BOUND_MS, got


def test_64_mib_payload_round_trip_and_a_large_result(automation, page_server, settings):
    driver = _start(automation, page_server, settings).driver
    # 64 MiB of text to the host and, as the event, back into the page.
    got = run(driver, """
        const size = 64 * 1024 * 1024
        const events = []
        await probe.listen('big', {kind: 'Any'}, (e) => events.push(e.payload))
        const text = 'ab'.repeat(size / 2 - 2) + 'tail'
        const emitted = await probe.settle(__SHELL_INTERNALS__.invoke('plugin:event|emit',
                                                                      {event: 'big', payload: text}), 90000)
        await probe.until(() => events.length > 0, 90000)
        await probe.sleep(300)
        return {emitted, count: events.length, same: events[0] === text, length: events[0] && events[0].length,
                probe: await load.timedProbe()}""")
    assert got["emitted"] == {"ok": None}
    assert (got["count"], got["length"], got["same"]) == (1, 64 * 1024 * 1024, True)
    assert got["probe"]["answer"] == {"ok": APP_NAME} and got["probe"]["ms"] < PROBE_BOUND_MS
    # An 8 MiB pixel buffer made by the page and read back; the result is
    # far past the size that goes through the channel queue.
    got = run(driver, """
        const width = 2048, height = 1024
        const rgba = new Uint8Array(width * height * 4)
        for (let i = 0; i < rgba.length; i++) rgba[i] = (i * 7) % 253
        const made = await probe.settle(__SHELL_INTERNALS__.invoke('plugin:image|new', {rgba, width, height}), 120000)
        if (!('ok' in made)) return {made}
        const back = await probe.settle(__SHELL_INTERNALS__.invoke('plugin:image|rgba', {rid: made.ok}), 120000)
        if (!('ok' in back)) return {made, back}
        const bytes = back.ok instanceof ArrayBuffer ? new Uint8Array(back.ok) : Uint8Array.from(back.ok)
        let differing = 0
        for (let i = 0; i < rgba.length; i++) if (bytes[i] !== rgba[i]) differing++
        return {length: bytes.length, differing, probe: await load.timedProbe()}""")
    assert got == {"length": 2048 * 1024 * 4, "differing": 0, "probe": got.get("probe")}, got
    assert got["probe"]["ms"] < PROBE_BOUND_MS


# The new page's own callbacks, registered before anything else runs in it,
# and a record of runCallback's warnings for ids the page does not know.
RECEIVER = """<script>
  window.warnings = []
  const warn = console.warn
  console.warn = (...args) => { window.warnings.push(args.map(String).join(' ')); warn(...args) }
  window.own = Array.from({length: 10000}, () => probe.recorder())
</script>"""

# Floods the host from the old page by both transports; how many of its
# messages were still unanswered when it went is handed to the next page. A
# last burst as the page goes makes sure some are, however fast the host is.
FLOOD = """
  const key = arguments[0]
  const unanswered = []
  const send = () => {
    for (let i = 0; i < 20; i++) {
      const ok = probe.recorder(), err = probe.recorder()
      unanswered.push(ok)
      window.ipc.postMessage(JSON.stringify({cmd: 'plugin:event|emit', callback: ok.id, error: err.id,
          payload: {event: 'nobody', payload: i}, options: {customProtocolIpcBlocked: true}, __SHELL_INVOKE_KEY__: key}))
      __SHELL_INTERNALS__.invoke('plugin:app|name')
    }
  }
  addEventListener('pagehide', () => {
    send()
    sessionStorage.setItem('unanswered', String(unanswered.filter((r) => r.calls.length === 0).length))
  })
  setInterval(send, 5)
"""


def test_answers_for_a_reloaded_page_reach_none_of_the_new_pages_callbacks(automation, page_server, settings):
    started = _start(automation, page_server, settings, head=RECEIVER)
    driver = started.driver
    for _ in range(3):
        run(driver, FLOOD, started.invoke_key())
        time.sleep(1)
        driver.refresh()
        got = run(driver, """
            await probe.sleep(2000)
            const warned = window.warnings.map((w) => Number(/callback id (\\d+)/.exec(w)[1]))
            return {unanswered: Number(sessionStorage.getItem('unanswered')), warned: warned.length,
                    ownRan: window.own.filter((r) => r.calls.length > 0).length,
                    invokes: await load.invokes(1000)}""")
        # Requests were still open when the old page went. Answers meant for
        # it are dropped once the host has seen the new page commit; one that
        # was on its way before that only makes runCallback warn about an id
        # of the old page. None runs a callback of the new page.
        print("late answers that reached the new page:", got["warned"])
        assert got["unanswered"] > 0, got
        assert got["ownRan"] == 0, got
        # The new page's own requests all settle.
        assert got["invokes"]["tally"] == {NAME_OK: 1000}
        assert got["invokes"]["probe"]["ms"] < PROBE_BOUND_MS


# One round of load for the memory test: invokes in flight, a stream of
# events, and a 16 MiB event payload there and back.
MEMORY_ROUND = """load.invokes(10000).then(async (invokes) => {
  const events = await load.events(5, 1000)
  const big = 'x'.repeat(16 * 1024 * 1024)
  let back = null
  const listener = await probe.listen('big-round', {kind: 'Any'}, (e) => { back = e.payload.length })
  await __SHELL_INTERNALS__.invoke('plugin:event|emit', {event: 'big-round', payload: big})
  await probe.until(() => back !== null, 60000)
  await load.unlisten('big-round', listener)
  return {invokes: invokes.tally, delivered: events.delivered, back}
})"""

ROUNDS = 8                  # rounds measured after the warm-up round
SAMPLES_PER_ROUND = 5       # readings of the tree after each round, a second apart
SETTLE_WAIT = 60            # seconds the shell may take to give memory back
SHELL_SLACK_KIB = 8 * 1024  # what the shell's own process may keep
# How much the tree's lowest reading may rise from the first half of the
# measured rounds to the second. The web process's script heap comes back
# when its collector and allocator choose: readings taken before they did
# are higher by up to a few hundred MiB, and even the lowest of four rounds
# moved by up to 55 MiB, either way, between the halves of a run on two
# cores. A round moves 16 MiB to the host and 16 MiB back: a tree that kept
# those per round would rise by 128 MiB over the four later rounds.
TREE_RISE_KIB = 96 * 1024


def _per_process(pid: int) -> list[tuple[str, int]]:
    """Name and allocated memory (KiB) of each process of the tree."""
    found = []
    for p in process_tree(pid):
        try:
            found.append((Path(f"/proc/{p}/comm").read_text().strip(), allocated_kib(p)))
        except (OSError, ValueError):
            pass
    return found


def _memory(pid: int) -> tuple[int, int]:
    """The allocated memory of the shell's own process and of its whole tree.
    Not their PSS: that also counts a share of the libraries' pages, which
    grows when another program mapping them (another shell, WebDriver)
    ends: a two-core run beside two others saw the shell's PSS end 31 MiB
    above where it began, as the other runs' shells came and went."""
    processes = _per_process(pid)  # the shell first
    return processes[0][1], sum(kib for _, kib in processes)


@pytest.mark.timeout(900)
def test_memory_of_the_shell_returns_and_the_tree_does_not_keep_growing(automation, page_server, settings):
    started = _start(automation, page_server, settings)
    driver, pid = started.driver, started.shell_pid
    expected = {"invokes": {NAME_OK: 10000}, "delivered": 5000, "back": 16 * 1024 * 1024}
    # A first round fills the caches and pools of all three processes.
    assert run_long(driver, MEMORY_ROUND, 300) == expected
    time.sleep(5)
    shell_before, tree_before = _memory(pid)
    levels = []
    for _ in range(ROUNDS):
        assert run_long(driver, MEMORY_ROUND, 300) == expected
        readings = []
        for _ in range(SAMPLES_PER_ROUND):
            time.sleep(1)
            readings.append(_memory(pid)[1])
        levels.append(min(readings))
    # The shell's own memory is its allocator's to give back, which it does
    # once the load is over.
    deadline = time.monotonic() + SETTLE_WAIT
    shell_after, _ = _memory(pid)
    while shell_after - shell_before >= SHELL_SLACK_KIB and time.monotonic() < deadline:
        time.sleep(2)
        shell_after, _ = _memory(pid)
    half = ROUNDS // 2
    rise = min(levels[half:]) - min(levels[:half])
    print(f"allocated KiB: shell {shell_before} -> {shell_after}; tree {tree_before}, after each round {levels}, "
          f"rise {rise}; now {_per_process(pid)}")
    assert shell_after - shell_before < SHELL_SLACK_KIB, (shell_before, shell_after)
    assert rise < TREE_RISE_KIB, (levels, _per_process(pid))
