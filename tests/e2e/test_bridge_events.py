"""Events between page and host: listeners with their own ids, targets,
unlisten and the page helper that drops a listener's callback."""
from support.bridge import bridge_page, run

SETUP = """
  window.got = []
  window.record = (name) => (e) => window.got.push([name, JSON.parse(JSON.stringify(e))])
  window.emitAndWait = async (cmd, args, count) => {
    const before = window.got.length
    const answer = await probe.settle(__SHELL_INTERNALS__.invoke(cmd, args))
    await probe.until(() => window.got.length >= before + count)
    await probe.sleep(300)  // room for deliveries that should not come
    return [answer, window.got.slice(before)]
  }
"""


def test_listeners_receive_events_with_their_own_ids_until_unlistened(automation, page_server, settings):
    page_server.add("/", bridge_page("events"))
    driver = automation().driver
    driver.get(settings.page_url)
    got = run(driver, SETUP + """
        const a = await probe.listen('greeting', {kind: 'Any'}, record('a'))
        const b = await probe.listen('greeting', {kind: 'Any'}, record('b'))
        const both = await emitAndWait('plugin:event|emit', {event: 'greeting', payload: {text: 'hi'}}, 2)
        const noPayload = await emitAndWait('plugin:event|emit', {event: 'greeting'}, 2)
        const unlisten = await probe.settle(__SHELL_INTERNALS__.invoke('plugin:event|unlisten',
                                                                       {event: 'greeting', eventId: a.eventId}))
        __SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener('greeting', a.eventId)
        const after = await emitAndWait('plugin:event|emit', {event: 'greeting', payload: 3}, 1)
        const other = await emitAndWait('plugin:event|emit', {event: 'other', payload: 1}, 0)
        return {a: a.eventId, b: b.eventId, both, noPayload, unlisten, after, other,
                registered: __SHELL_INTERNALS__.callbacks.has(a.handler)}""")
    a, b = got["a"], got["b"]
    assert a != b
    assert got["both"][0] == {"ok": None}
    assert sorted(got["both"][1]) == sorted([
        ["a", {"event": "greeting", "payload": {"text": "hi"}, "id": a}],
        ["b", {"event": "greeting", "payload": {"text": "hi"}, "id": b}]])
    assert sorted(got["noPayload"][1]) == sorted([
        ["a", {"event": "greeting", "payload": None, "id": a}],
        ["b", {"event": "greeting", "payload": None, "id": b}]])
    assert got["unlisten"] == {"ok": None}
    assert got["registered"] is False
    assert got["after"][1] == [["b", {"event": "greeting", "payload": 3, "id": b}]]
    assert got["other"] == [{"ok": None}, []]


# (target of emit_to, names of the listeners it reaches)
EMIT_TO_CASES = [
    ({"kind": "Window", "label": "main"}, ["any", "anyLabel", "window"]),
    ({"kind": "WebviewWindow", "label": "main"}, ["any", "anyLabel", "webviewWindow"]),
    ({"kind": "Webview", "label": "main"}, ["any", "anyLabel", "webview"]),
    ({"kind": "AnyLabel", "label": "main"}, ["any", "anyLabel", "webview", "webviewWindow", "window"]),
    ({"kind": "App"}, ["any", "app"]),
    ({"kind": "Any"}, ["any", "anyLabel", "app", "other", "webview", "webviewWindow", "window"]),
    ({"kind": "Window", "label": "other"}, ["any", "other"]),
]


def test_emit_to_reaches_the_listeners_its_target_names(automation, page_server, settings):
    page_server.add("/", bridge_page("emit_to"))
    driver = automation().driver
    driver.get(settings.page_url)
    got = run(driver, SETUP + """
        const targets = {any: {kind: 'Any'}, anyLabel: {kind: 'AnyLabel', label: 'main'}, app: {kind: 'App'},
                         window: {kind: 'Window', label: 'main'}, webview: {kind: 'Webview', label: 'main'},
                         webviewWindow: {kind: 'WebviewWindow', label: 'main'},
                         other: {kind: 'Window', label: 'other'}}
        for (const [name, target] of Object.entries(targets)) await probe.listen('ping', target, record(name))
        const out = []
        for (const [target, expected] of arguments[0]) {
          const [answer, events] = await emitAndWait('plugin:event|emit_to', {target, event: 'ping'}, expected.length)
          out.push([answer, events.map(([name]) => name).sort()])
        }
        out.push(await probe.settle(__SHELL_INTERNALS__.invoke('plugin:event|emit_to',
                                                              {target: {kind: 'Nobody'}, event: 'ping'})))
        return out""", [[t, names] for t, names in EMIT_TO_CASES])
    assert got[:-1] == [[{"ok": None}, names] for _, names in EMIT_TO_CASES]
    assert got[-1]["err"].startswith("invalid args `target` for command `emit_to`: ")


def test_large_payloads_reach_listeners_as_the_same_values_as_small_ones(automation, page_server, settings):
    """Bodies from 64 KiB on are checked and their payload passed on as it came
    where that gives the same value; the listener must not tell the difference
    from the same payload in a small body (key order, escapes, numbers)."""
    page_server.add("/", bridge_page("large_events"))
    driver = automation().driver
    driver.get(settings.page_url)
    got = run(driver, SETUP + """
        // Values with the order of keys and the sign of zero made visible.
        const describe = (v) => {
          if (Array.isArray(v)) return '[' + v.map(describe).join(',') + ']'
          if (v !== null && typeof v === 'object')
            return '{' + Object.keys(v).map((k) => JSON.stringify(k) + ':' + describe(v[k])).join(',') + '}' +
                   (Object.getPrototypeOf(v) === Object.prototype ? '' : '+proto')
          return Object.is(v, -0) ? '-0' : JSON.stringify(v)
        }
        // The payload as delivered: record() would copy it through JSON.
        await probe.listen('large', {kind: 'Any'}, (e) => window.got.push(['l', {payload: e.payload}]))
        const values = [
          {b: 1, a: {d: [2, 'z'], c: null}},
          {a: 'caf\\u00e9 \\u2028 \\u{1F600} "quoted" \\\\ \\n \\u0001', b: [true, false, 1.5e300, 1e-300, 2 ** 64, -0.5]},
          JSON.parse('{"__proto__": {"x": 1}, "z": 2}'),
          'plain text',
        ]
        const out = []
        for (const value of values) {
          const seen = []
          for (const pad of ['x', 'x'.repeat(70000)]) {
            const [answer, events] = await emitAndWait('plugin:event|emit', {event: 'large', payload: [value, pad]}, 1)
            seen.push([answer, events.length, describe(events[0][1].payload[0]), events[0][1].payload[1].length])
          }
          out.push(seen)
        }
        return out""")
    for small, large in got:
        assert small[0] == large[0] == {"ok": None}
        assert small[1] == large[1] == 1
        assert large[2] == small[2]
        assert (small[3], large[3]) == (1, 70000)
    assert got[0][0][2] == '{"a":{"c":null,"d":[2,"z"]},"b":1}'  # the host writes keys in order
    # An own "__proto__" member stays a member, as JSON.parse made it; it
    # does not become the payload's prototype.
    assert got[2][0][2] == '{"__proto__":{"x":1},"z":2}'
