"""Page helpers of the load tests."""
from __future__ import annotations

import time

# Page functions for load runs, on top of the probe helpers:
# load.invokes(n) starts n invokes of plugin:app|name at once and, while they
# are in flight, times one more; load.timedProbe() times one invoke;
# load.events(seconds, rate) streams events to the page's own listener;
# load.start(work) runs work in the background for run_long below.
LOAD_HELPERS = """<script>
window.load = (() => {
  const invoke = (cmd, args) => __SHELL_INTERNALS__.invoke(cmd, args)

  async function timedProbe() {
    const started = performance.now()
    const answer = await probe.settle(invoke('plugin:app|name'), 30000)
    return {answer, ms: performance.now() - started}
  }

  // Drops a listener made by probe.listen, on both sides, as the page
  // library does.
  async function unlisten(event, listener) {
    await invoke('plugin:event|unlisten', {event, eventId: listener.eventId})
    __SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener(event, listener.eventId)
  }

  // Outcomes of promises as a tally of {ok: value} / {err: reason} texts.
  // The promises carry no timer each (as probe.settle would give them):
  // every script the host evaluates in the page costs more the more timers
  // the page has pending, and tens of thousands of them slow each event
  // delivery from a fraction of a millisecond to several.
  function tallier() {
    const tally = {}
    let settled = 0
    const count = (outcome) => {
      const key = JSON.stringify(outcome)
      tally[key] = (tally[key] || 0) + 1
      settled++
    }
    return {tally, settled: () => settled, add: (p) => p.then((ok) => count({ok}), (err) => count({err}))}
  }

  async function invokes(count, ms = 60000) {
    const outcomes = tallier()
    for (let i = 0; i < count; i++) outcomes.add(invoke('plugin:app|name'))
    const probeCall = await timedProbe()
    await probe.until(() => outcomes.settled() === count, ms)
    const pending = count - outcomes.settled()
    const tally = outcomes.tally
    if (pending) tally['{"pending":true}'] = pending
    return {tally, probe: probeCall}
  }

  // Emits `rate` events a second for `seconds` seconds from the page to its
  // own listener, paced by the clock (each 10 ms tick sends what the clock
  // says is due), with a timed probe invoke every second while it runs.
  // Resolves once every emit has settled and every event arrived, or after
  // `drainMs` more without progress.
  let progress = () => null  // what the running events() has done so far
  async function events(seconds, rate, drainMs = 30000) {
    const total = seconds * rate
    const delivered = new Set()
    let duplicates = 0
    const listener = await probe.listen('load-tick', {kind: 'Any'}, (e) => {
      if (delivered.has(e.payload)) duplicates++
      delivered.add(e.payload)
    })
    const outcomes = tallier()
    const probes = []
    let sent = 0
    const started = performance.now()
    progress = () => ({sent, settled: outcomes.settled(), delivered: delivered.size, probes: probes.length,
                       ms: performance.now() - started})
    await new Promise((resolve) => {
      let nextProbe = 1000
      const timer = setInterval(() => {
        const now = performance.now() - started
        const due = Math.min(total, Math.floor(now * rate / 1000))
        for (; sent < due; sent++) {
          outcomes.add(invoke('plugin:event|emit', {event: 'load-tick', payload: sent}))
        }
        if (now >= nextProbe) {
          nextProbe += 1000
          probes.push(timedProbe())
        }
        if (sent === total) {
          clearInterval(timer)
          resolve()
        }
      }, 10)
    })
    const sendingMs = performance.now() - started
    const probed = await Promise.all(probes)
    let last = -1, quietSince = 0
    while (outcomes.settled() < total || delivered.size < total) {
      const now = outcomes.settled() + delivered.size
      if (now !== last) { last = now; quietSince = performance.now() }
      if (performance.now() - quietSince > drainMs) break
      await probe.sleep(50)
    }
    await unlisten('load-tick', listener)
    return {
      sent, emitted: outcomes.tally, delivered: delivered.size, duplicates,
      sendingMs, totalMs: performance.now() - started,
      probes: probed.length,
      probeFailures: probed.filter((p) => !('ok' in p.answer)).length,
      slowestProbeMs: Math.max(...probed.map((p) => p.ms))
    }
  }

  // Runs `work()` in the background; its outcome lands in load.jobs[id].
  // The test polls for it in short WebDriver calls, as one call may not
  // outlast the WebDriver client's read timeout.
  const jobs = {}
  let nextJob = 0
  function start(work) {
    const id = nextJob++
    jobs[id] = {done: false}
    Promise.resolve().then(work).then(
      (value) => { jobs[id] = {done: true, value} },
      (e) => { jobs[id] = {done: true, value: {thrown: String(e && e.stack || e)}} })
    return id
  }

  return {invokes, timedProbe, events, unlisten, start, jobs, progress: () => progress()}
})()
</script>"""


def run_long(driver, expression: str, timeout: float, poll: float = 1.0, verbose: bool = False):
    """Evaluates a page expression that gives a promise (it may use the
    helpers above) and waits up to `timeout` seconds for its value, asking
    the page once every `poll` seconds."""
    job = driver.execute_script(f"return load.start(() => ({expression}))")
    began = time.monotonic()
    deadline = began + timeout
    while True:
        state = driver.execute_script("return load.jobs[arguments[0]]", job)
        if verbose:
            print(f"{time.monotonic() - began:.1f} s:", driver.execute_script("return load.progress()"), flush=True)
        if state["done"]:
            return state["value"]
        if time.monotonic() > deadline:
            progress = driver.execute_script("return load.progress()")
            raise TimeoutError(f"{expression} not done after {timeout} s; so far: {progress}")
        time.sleep(poll)

