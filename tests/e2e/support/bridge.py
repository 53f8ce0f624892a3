"""Helpers for end-to-end tests of the page bridge.

PAGE_HELPERS is a script for a test page's <head>: it defines `window.probe`,
small functions built only on what the page itself can reach
(`__SHELL_INTERNALS__`, fetch, `window.ipc`). `run` executes an async
function body in the page through WebDriver and returns its result.
"""
from __future__ import annotations

import json
import time
from pathlib import Path

from .pages import page

# Headers of a hand-made bridge request, apart from the invoke key.
BRIDGE_HEADERS = {"Content-Type": "application/json", "Shell-Callback": "1", "Shell-Error": "2"}

# How long an answer may take before the page calls its promise pending: far
# more than any answer takes, even on two busy cores.
SETTLE_MS = 30000
# How long a test waits for an answer that must not come.
NO_ANSWER_MS = 1500

PAGE_HELPERS = """<script>
window.probe = (() => {
  const internals = () => window.__SHELL_INTERNALS__
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

  // {ok: value} or {err: value}, or {pending: true} when the promise is still
  // open after `ms` milliseconds.
  function settle(promise, ms = %(settle)d) {
    return Promise.race([
      promise.then((value) => ({ ok: value }), (reason) => ({ err: reason })),
      sleep(ms).then(() => ({ pending: true }))
    ])
  }

  function headersObject(headers) {
    return Object.fromEntries(new Headers(headers || {}).entries())
  }

  // Runs `action` with window.fetch wrapped; returns the fetches it made as
  // { url, method, headers, body } (body as text) next to the action's result.
  async function intercept(action) {
    const original = window.fetch
    const seen = []
    window.fetch = (url, init = {}) => {
      const body = init.body
      const text = body === undefined ? null
        : typeof body === 'string' ? body : new TextDecoder().decode(body)
      seen.push({ url: String(url), method: init.method, headers: headersObject(init.headers), body: text })
      return original(url, init)
    }
    try {
      const result = await action()
      return { seen, result }
    } finally {
      window.fetch = original
    }
  }

  // A hand-made POST to the ipc scheme; answers status, the headers the page
  // can read and the body as text.
  async function post(cmd, headers, body = '{}', method = 'POST') {
    const init = { method, headers }
    if (method !== 'GET' && method !== 'HEAD') init.body = body
    try {
      const response = await fetch('ipc://localhost/' + encodeURIComponent(cmd), init)
      return { status: response.status, headers: headersObject(response.headers), body: await response.text() }
    } catch (e) {
      return { thrown: String(e) }
    }
  }

  // Registers a page callback that records every call; `calls` is shared.
  function recorder() {
    const calls = []
    const id = internals().transformCallback((value) => calls.push(value), false)
    return { id, calls }
  }

  // A listener the way the page library makes one: the handler is a page
  // callback, the host answers the event id.
  async function listen(event, target, onEvent) {
    const handler = internals().transformCallback(onEvent, false)
    const eventId = await internals().invoke('plugin:event|listen', { event, target, handler })
    return { eventId, handler }
  }

  async function until(condition, ms = 30000) {
    const deadline = Date.now() + ms
    while (!condition()) {
      if (Date.now() > deadline) return false
      await sleep(20)
    }
    return true
  }

  const NO_ANSWER_MS = %(no_answer)d
  return { settle, intercept, post, recorder, listen, until, sleep, headersObject, NO_ANSWER_MS }
})()
</script>""" % {"settle": SETTLE_MS, "no_answer": NO_ANSWER_MS}


def bridge_page(body: str = "", head: str = "", title: str = "bridge test") -> bytes:
    """A test page that reports its load event and carries the probe helpers."""
    return page(body, head=PAGE_HELPERS + head, title=title)


def run(driver, body: str, *args):
    """Runs `body` as an async function in the page; `args` are its
    arguments[0..]. A thrown error comes back as {"thrown": text}."""
    script = ("const done = arguments[arguments.length - 1];"
              "(async (...args) => {" + body + "})(...Array.from(arguments).slice(0, -1))"
              ".then(done, (e) => done({thrown: String(e && e.stack || e)}));")
    return driver.execute_async_script(script, *args)


def wait_until(condition, timeout: float = 30, what: str = "condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise TimeoutError(f"{what} not met within {timeout} s")


def js(value) -> str:
    """A Python value as a script literal."""
    return json.dumps(value)


def driver_stderr_lines(logs: Path) -> list[str]:
    """Standard-error lines of programs run under WebKitWebDriver, which
    hands them its own standard error."""
    return [line for path in sorted(logs.glob("webdriver-*.stderr"))
            for line in path.read_text(errors="replace").splitlines()]
