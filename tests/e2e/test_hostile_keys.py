"""Invoke keys and command keys a page makes by hand: a key replayed from an
earlier launch, and command keys with odd encodings. Each is dropped or
refused with its page-facing message; none runs a command."""
from support.bridge import BRIDGE_HEADERS, bridge_page, driver_stderr_lines, run


def test_invoke_key_of_an_earlier_launch_gets_no_answer(automation, page_server, settings, sandbox):
    page_server.add("/", bridge_page("replay"))
    first = automation()
    first.driver.get(settings.page_url)
    old_key = first.invoke_key()
    first.driver.quit()

    session = automation()
    driver = session.driver
    driver.get(settings.page_url)
    assert session.invoke_key() != old_key
    before = driver_stderr_lines(sandbox.logs)
    got = run(driver, """
        const events = []
        await probe.listen('replayed', {kind: 'Any'}, (e) => events.push(e))
        const byScheme = await probe.settle(probe.post('plugin:event|emit', {...arguments[1],
            'Shell-Invoke-Key': arguments[0]}, '{"event":"replayed"}'), probe.NO_ANSWER_MS)
        const ok = probe.recorder(), err = probe.recorder()
        window.ipc.postMessage(JSON.stringify({cmd: 'plugin:event|emit', callback: ok.id, error: err.id,
            payload: {event: 'replayed'}, __SHELL_INVOKE_KEY__: arguments[0]}))
        await probe.sleep(1500)
        return {byScheme, byMessage: [ok.calls, err.calls], events}""", old_key, BRIDGE_HEADERS)
    assert got == {"byScheme": {"pending": True}, "byMessage": [[], []], "events": []}
    lines = driver_stderr_lines(sandbox.logs)[len(before):]
    assert lines == [lines[0]] * 2 and "wrong invoke key" in lines[0], lines
    assert all(old_key not in line for line in driver_stderr_lines(sandbox.logs))


def _refused(key):
    return ("error", f"Command {key} not allowed by ACL")


# (path after ipc://localhost/ exactly as fetched, expected [Shell-Response, answer])
ODD_PATHS = [
    # The bar written out is decoded once: the genuine command.
    ("plugin:window%7Ctitle", ("ok", "Ostrel")),
    # Encoded twice: "%7C" stays in the key, which names no command.
    ("plugin%3Awindow%257Ctitle", _refused("plugin:window%7Ctitle")),
    ("plugin:window|title|", _refused("plugin:window|title|")),
    ("plugin%3Aevent%7Cemit%7C", _refused("plugin:event|emit|")),
    ("plugin%3Aevent%7C%7Cemit", _refused("plugin:event||emit")),
    ("plugin%3A%7Cemit", _refused("plugin:|emit")),
    ("plugin%3Aevent%7Cemit%00", _refused("plugin:event|emit\u0000")),
    ("plugin%3Aevent%00%7Cemit", _refused("plugin:event\u0000|emit")),
    ("plugin%3Aevent%7Cemit%FF", _refused("plugin:event|emit\ufffd")),
    ("plugin%3Aevent%FF%7Cemit", _refused("plugin:event\ufffd|emit")),
    # An overlong "/" is not UTF-8 either.
    ("plugin%3Aevent%7Cemit%C0%AF", _refused("plugin:event|emit\ufffd\ufffd")),
    ("plugin%3Aevent%7Cemit%20", _refused("plugin:event|emit ")),
    ("plugin%3AEvent%7Cemit", _refused("plugin:Event|emit")),
    ("plugin%3Aevent%2Femit", _refused("plugin:event/emit")),
    ("plugin%3Aevent%7Cemit/", _refused("plugin:event|emit/")),
]


def test_command_keys_with_odd_encodings_are_refused_and_run_nothing(automation, page_server, settings):
    page_server.add("/", bridge_page("odd keys"))
    session = automation()
    driver = session.driver
    driver.get(settings.page_url)
    got = run(driver, """
        const events = []
        await probe.listen('odd', {kind: 'Any'}, (e) => events.push(e))
        const key = arguments[3]
        const byPath = []
        for (const path of arguments[0]) {
          const r = await fetch('ipc://localhost/' + path, {method: 'POST', body: '{"event":"odd"}',
                                                            headers: {...arguments[1], 'Shell-Invoke-Key': key}})
          byPath.push([r.headers.get('shell-response'), JSON.parse(await r.text())])
        }
        // The same keys by script message, where the text arrives as it is.
        const byMessage = []
        for (const cmd of arguments[2]) {
          const ok = probe.recorder(), err = probe.recorder()
          window.ipc.postMessage(JSON.stringify({cmd, callback: ok.id, error: err.id, payload: {event: 'odd'},
                                                 __SHELL_INVOKE_KEY__: key}))
          await probe.until(() => ok.calls.length + err.calls.length > 0)
          byMessage.push({ok: ok.calls, err: err.calls})
        }
        await probe.sleep(500)
        return {byPath, byMessage, events}""",
              [path for path, _ in ODD_PATHS], BRIDGE_HEADERS,
              ["plugin:event|emit|", "plugin:event|emit\u0000", "plugin:event%7Cemit", "plugin:event|emit\ufffd"],
              session.invoke_key())
    assert got["byPath"] == [list(expected) for _, expected in ODD_PATHS]
    assert got["byMessage"] == [
        {"ok": [], "err": [f"Command {cmd} not allowed by ACL"]}
        for cmd in ["plugin:event|emit|", "plugin:event|emit\u0000", "plugin:event%7Cemit", "plugin:event|emit\ufffd"]]
    # None of the refused emits reached the listener.
    assert got["events"] == []
