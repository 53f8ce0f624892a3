"""Who may use the bridge and by which road: the invoke key, pages of other
origins, the script-message transport, and large results through the
channel data queue."""
import pytest

from support.bridge import BRIDGE_HEADERS, bridge_page, driver_stderr_lines, run
from support.pages import PageServer
from support.processes import free_port


def test_wrong_invoke_key_gets_no_answer_and_one_stderr_line_without_keys(automation, page_server, settings,
                                                                         sandbox):
    page_server.add("/", bridge_page("wrong key"))
    session = automation()
    driver = session.driver
    driver.get(settings.page_url)
    key = session.invoke_key()
    wrong = key[::-1] if key[::-1] != key else "0" * 20
    headers = {**BRIDGE_HEADERS, "Shell-Invoke-Key": wrong}
    before = driver_stderr_lines(sandbox.logs)
    # Over the scheme, the fetch itself stays open.
    got = run(driver, "return probe.settle(probe.post('plugin:event|emit', arguments[0], '{\"event\":\"x\"}'), probe.NO_ANSWER_MS)",
              headers)
    assert got == {"pending": True}
    [line] = driver_stderr_lines(sandbox.logs)[len(before):]
    assert "invoke key" in line
    # By script message, neither callback ever runs.
    got = run(driver, """
        const ok = probe.recorder(), err = probe.recorder()
        window.ipc.postMessage(JSON.stringify({cmd: 'plugin:event|emit', callback: ok.id, error: err.id,
                                               payload: {event: 'x'}, __SHELL_INVOKE_KEY__: arguments[0]}))
        await probe.sleep(1500)
        return [ok.calls, err.calls]""", wrong)
    assert got == [[], []]
    assert driver_stderr_lines(sandbox.logs)[len(before):] == [line, line]
    for path in sandbox.logs.glob("*.std*"):
        text = path.read_text(errors="replace")
        assert key not in text and wrong not in text, path.name
    # The right key still works afterwards.
    assert run(driver, "return probe.settle(__SHELL_INTERNALS__.invoke('plugin:event|emit', {event: 'x'}))") == \
        {"ok": None}


# Granted commands, the unchecked application command and the unchecked fetch.
OTHER_ORIGIN_CASES = [
    ("plugin:event|emit", "{event: 'x'}", "Command plugin:event|emit not allowed by ACL"),
    ("plugin:event|listen", "{event: 'x', target: {kind: 'Any'}, handler: 1}",
     "Command plugin:event|listen not allowed by ACL"),
    ("plugin:window|title", "{}", "Command plugin:window|title not allowed by ACL"),
    ("plugin:path|join", "{paths: ['a']}", "Command plugin:path|join not allowed by ACL"),
    ("plugin:tray|new", "{}", "Command plugin:tray|new not allowed by ACL"),
    ("greet", "{}", "Command greet not found"),
    ("plugin:__SHELL_CHANNEL__|fetch", "null", "missing channel id header"),
]


@pytest.fixture
def other_port_server():
    server = PageServer(free_port())
    yield server
    server.stop()


def test_page_on_another_port_is_refused_every_plugin_command(automation, page_server, other_port_server,
                                                             settings):
    other_port_server.add("/", bridge_page("other port"))
    driver = automation().driver
    driver.get(other_port_server.url("/"))
    assert run(driver, "return window.isShell === true && typeof __SHELL_INTERNALS__.invoke") == "function"
    calls = ", ".join(f"() => probe.settle(__SHELL_INTERNALS__.invoke({cmd!r}, {payload}))"
                      for cmd, payload, _ in OTHER_ORIGIN_CASES)
    got = run(driver, f"const out = []; for (const call of [{calls}]) out.push(await call()); return out")
    assert got == [{"err": message} for _, _, message in OTHER_ORIGIN_CASES]
    # The application's own origin, at any path, is let through.
    page_server.add("/deep/path/page", bridge_page("local"))
    driver.get(settings.page_url + "deep/path/page")
    assert run(driver, "return probe.settle(__SHELL_INTERNALS__.invoke('plugin:event|emit', {event: 'x'}))") == \
        {"ok": None}


# What a page sees of a transport failure: the policy's violation events and
# the bridge's console warning. The bridge's own requests and messages are out
# of the page's reach; the page tests in tests/js record them at the host.
WATCH_FALLBACK = """
  window.violations = []
  document.addEventListener('securitypolicyviolation', (e) => window.violations.push(e.blockedURI))
  window.warnings = []
  const warn = console.warn
  console.warn = (...args) => { window.warnings.push(args.map(String).join(' ')); warn(...args) }
  // The page's own wrapper of the message handler sees none of the bridge's
  // messages, which carry the invoke key.
  window.spied = []
  const handler = window.webkit.messageHandlers.ipc
  const post = handler.postMessage.bind(handler)
  handler.postMessage = (text) => { window.spied.push(text); return post(text) }
"""


def test_script_messages_take_over_when_csp_blocks_the_scheme(automation, page_server, settings):
    page_server.add("/", bridge_page("csp"), headers=[("Content-Security-Policy", "connect-src 'self'")])
    driver = automation().driver
    driver.get(settings.page_url)
    got = run(driver, WATCH_FALLBACK + """
        const first = await probe.settle(__SHELL_INTERNALS__.invoke('greet', {a: 1}))
        const events = []
        const { eventId } = await probe.listen('csp-test', {kind: 'Any'}, (e) => events.push(e))
        const emitted = await probe.settle(
            __SHELL_INTERNALS__.invoke('plugin:event|emit', {event: 'csp-test', payload: [1, 'two']}))
        await probe.until(() => events.length > 0)
        const bytes = await probe.settle(__SHELL_INTERNALS__.invoke('plugin:event|emit', new Uint8Array([7, 8])))
        // An object result: the answer comes as a direct callback script.
        const size = await probe.settle(__SHELL_INTERNALS__.invoke('plugin:window|inner_size'))
        await probe.sleep(300)
        return {first, emitted, events, eventId, bytes, size, violations: window.violations, spied: window.spied,
                warnings: window.warnings.filter((w) => w.includes('script messages')).length}""")
    assert got["first"] == {"err": "Command greet not found"}
    # The first request tried the scheme once and was refused by the policy;
    # every later one went by message.
    assert len(got["violations"]) == 1 and got["violations"][0].startswith("ipc"), got["violations"]
    assert got["warnings"] == 1
    assert got["spied"] == []
    assert got["emitted"] == {"ok": None}
    assert got["events"] == [{"event": "csp-test", "payload": [1, "two"], "id": got["eventId"]}]
    # Bytes travel as an array of numbers on this road, so the host reads a
    # JSON body, not a bytes payload.
    assert got["bytes"] == {"err": "invalid args `event` for command `emit`: command emit missing required key event"}
    assert sorted(got["size"]["ok"]) == ["height", "width"], got["size"]


def test_hand_posted_script_messages_get_their_answers_by_script(automation, page_server, settings):
    page_server.add("/", bridge_page("hand posted"))
    session = automation()
    driver = session.driver
    driver.get(settings.page_url)
    key = session.invoke_key()
    got = run(driver, """
        const key = arguments[0]
        async function send(message) {
          const ok = probe.recorder(), err = probe.recorder()
          window.ipc.postMessage(JSON.stringify({...message, callback: ok.id, error: err.id,
                                                 __SHELL_INVOKE_KEY__: key}))
          await probe.until(() => ok.calls.length + err.calls.length > 0)
          await probe.sleep(100)
          return {ok: ok.calls, err: err.calls}
        }
        const errors = []
        const original = console.error
        console.error = (...args) => { errors.push(args.map(String).join(' ')); original(...args) }
        const out = {
          unblocked: await send({cmd: 'plugin:event|emit', payload: {event: 'x'},
                                 options: {customProtocolIpcBlocked: false}}),
          noOptions: await send({cmd: 'plugin:event|listen', payload: {event: 'x', target: {kind: 'Any'},
                                                                      handler: 1}}),
          failure: await send({cmd: 'plugin:tray|new', payload: {}, options: {customProtocolIpcBlocked: false}}),
          headerOption: await send({cmd: 'plugin:__SHELL_CHANNEL__|fetch', payload: null,
                                    options: {headers: {'Shell-Channel-Id': '+4000000000'}}}),
        }
        window.ipc.postMessage('{"cmd": ')
        await probe.until(() => errors.length > 0)
        console.error = original
        out.consoleErrors = errors
        return out""", key)
    assert got["unblocked"] == {"ok": [None], "err": []}
    assert len(got["noOptions"]["ok"]) == 1 and isinstance(got["noOptions"]["ok"][0], int)
    assert got["failure"] == {"ok": [], "err": ["plugin tray not found"]}
    assert got["headerOption"] == {"ok": [], "err": ["data not found"]}
    # A message that is not a request object is reported in the page console.
    assert got["consoleErrors"] == ["invalid JSON: unexpected end of the text at line 1, column 9"]


def test_large_result_comes_through_the_channel_queue_once(automation, page_server, settings):
    page_server.add("/", bridge_page("queue"))
    session = automation()
    driver = session.driver
    driver.get(settings.page_url)
    # A command with a JSON array result of at least 8192 bytes: the pixels
    # of an image made by the page.
    pixels = 4096  # 16384 bytes, each written as at least "0,"
    made = run(driver, "return probe.settle(__SHELL_INTERNALS__.invoke('plugin:image|new', "
                       "{rgba: Array.from({length: arguments[0] * 4}, (_, i) => i % 251), width: arguments[0], "
                       "height: 1}))", pixels)
    assert "ok" in made, made
    key = session.invoke_key()
    got = run(driver, """
        const [key, rid] = arguments
        // The channel fetch is an invoke with the channel id as option
        // header; a getter on Object.prototype sees that header object when
        // the sender makes a Headers object of it.
        async function channelFetches(action) {
          const seen = []
          Object.defineProperty(Object.prototype, Symbol.iterator, { configurable: true, get() {
            if (Object.prototype.hasOwnProperty.call(this, 'Shell-Channel-Id')) seen.push(this['Shell-Channel-Id'])
            return undefined
          } })
          try { await action() } finally { delete Object.prototype[Symbol.iterator] }
          return seen
        }
        const ok = probe.recorder(), err = probe.recorder()
        const traffic = await channelFetches(async () => {
          window.ipc.postMessage(JSON.stringify({cmd: 'plugin:image|rgba', callback: ok.id, error: err.id,
              payload: {rid}, options: {customProtocolIpcBlocked: false}, __SHELL_INVOKE_KEY__: key}))
          await probe.until(() => ok.calls.length + err.calls.length > 0)
        })
        const again = traffic.length > 0 && await probe.settle(__SHELL_INTERNALS__.invoke(
            'plugin:__SHELL_CHANNEL__|fetch', null, {headers: {'Shell-Channel-Id': traffic[0]}}))
        // The same request marked as the shell's own sender's gets a direct answer.
        const ok2 = probe.recorder(), err2 = probe.recorder()
        const direct = await channelFetches(async () => {
          window.ipc.postMessage(JSON.stringify({cmd: 'plugin:image|rgba', callback: ok2.id, error: err2.id,
              payload: {rid}, options: {customProtocolIpcBlocked: true}, __SHELL_INVOKE_KEY__: key}))
          await probe.until(() => ok2.calls.length + err2.calls.length > 0)
        })
        const asArray = (v) => Array.from(v instanceof ArrayBuffer ? new Uint8Array(v) : v)
        const expected = Array.from({length: arguments[2] * 4}, (_, i) => i % 251)
        return {fetches: traffic, err: err.calls, again,
                same: ok.calls.length === 1 && JSON.stringify(asArray(ok.calls[0])) === JSON.stringify(expected),
                directFetches: direct.length,
                directSame: ok2.calls.length === 1 && JSON.stringify(asArray(ok2.calls[0])) === JSON.stringify(expected)}
        """, key, made["ok"], pixels)
    assert got["err"] == []
    [channel_id] = got["fetches"]
    assert channel_id.isdigit()
    assert got["same"] is True
    assert got["again"] == {"err": "data not found"}
    assert got["directFetches"] == 0 and got["directSame"] is True
