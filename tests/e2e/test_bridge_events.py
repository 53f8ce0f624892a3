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
