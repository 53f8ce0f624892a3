"""invoke as the page sees it: what it resolves and rejects with, that page
code never sees its requests, and how the ipc scheme answers requests made by
hand."""
from support.bridge import BRIDGE_HEADERS, bridge_page, run

EVENT_NAME_RULE = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."

# (command, payload as script, options as script, expected settle value)
INVOKE_CASES = [
    ("plugin:event|emit", "{event: 'bridge-test', payload: {n: 1}}", "undefined", {"ok": None}),
    ("plugin:event|emit_to", "{target: {kind: 'App'}, event: 'x'}", "undefined", {"ok": None}),
    ("plugin:event|unlisten", "{event: 'x', eventId: 4000000000}", "undefined", {"ok": None}),
    ("plugin:window|set_title", "{title: 'x'}", "undefined",
     {"err": "Command plugin:window|set_title not allowed by ACL"}),
    ("plugin:updater|check", "{}", "undefined", {"err": "Command plugin:updater|check not allowed by ACL"}),
    ("plugin:window|title|extra", "{}", "undefined",
     {"err": "Command plugin:window|title|extra not allowed by ACL"}),
    ("plugin:", "{}", "undefined", {"err": "Command plugin: not allowed by ACL"}),
    ("plugin:tray|new", "{}", "undefined", {"err": "plugin tray not found"}),
    ("greet", "{name: 'x'}", "undefined", {"err": "Command greet not found"}),
    ("plugin:event|listen", "{event: 'bad name', target: {kind: 'Any'}, handler: 1}", "undefined",
     {"err": f"invalid args `event` for command `listen`: {EVENT_NAME_RULE}"}),
    ("plugin:event|listen", "{event: 'x', target: {kind: 'Any'}}", "undefined",
     {"err": "invalid args `handler` for command `listen`: command listen missing required key handler"}),
    ("plugin:event|emit", "new Uint8Array([1, 2, 3])", "undefined",
     {"err": "invalid args `event` for command `emit`: "
             "command emit expected a value for key event but the IPC call used a bytes payload"}),
    ("plugin:__SHELL_CHANNEL__|fetch", "null", "undefined", {"err": "missing channel id header"}),
    ("plugin:__SHELL_CHANNEL__|fetch", "null", "{headers: {'Shell-Channel-Id': '4000000000'}}",
     {"err": "data not found"}),
]


def test_invoke_resolves_and_rejects_with_the_page_visible_messages(automation, page_server, settings):
    page_server.add("/", bridge_page("invoke"))
    driver = automation().driver
    driver.get(settings.page_url)
    calls = ", ".join(f"[{cmd!r}, () => probe.settle(__SHELL_INTERNALS__.invoke({cmd!r}, {payload}, {options}))]"
                      for cmd, payload, options, _ in INVOKE_CASES)
    got = run(driver, f"const out = []; for (const [cmd, call] of [{calls}]) out.push([cmd, await call()]);"
                      "return out")
    assert got == [[cmd, expected] for cmd, _, _, expected in INVOKE_CASES]
    # listen answers a fresh event id for every call.
    ids = run(driver, "const ids = []; for (let i = 0; i < 3; i++) "
                      "ids.push((await probe.listen('x', {kind: 'Any'}, () => {})).eventId); return ids")
    assert all(isinstance(i, int) for i in ids) and ids[0] < ids[1] < ids[2], ids


def test_page_code_never_sees_a_bridge_request_and_its_replay_gets_the_same_answer(
        automation, page_server, settings):
    page_server.add("/", bridge_page("wire"))
    session = automation()
    driver = session.driver
    driver.get(settings.page_url)
    # The page wraps fetch; the bridge's request (whose exact form the page
    # tests in tests/js record at the scheme handler) does not pass through it.
    got = run(driver, "return probe.intercept(() => probe.settle(__SHELL_INTERNALS__.invoke('plugin:window|title')))")
    assert got["seen"] == []
    outcome = got["result"]
    assert "ok" in outcome, outcome

    # The same request made by hand, with the key the harness was given, gets
    # the answer the promise settled with, with the outcome in Shell-Response.
    headers = {**BRIDGE_HEADERS, "Shell-Invoke-Key": session.invoke_key()}
    answer = run(driver, "return probe.post('plugin:window|title', arguments[0], '{}')", headers)
    assert answer["status"] == 200
    assert answer["headers"]["content-type"] == "application/json"
    assert answer["headers"]["shell-response"] == "ok"
    assert run(driver, "return JSON.parse(arguments[0])", answer["body"]) == outcome["ok"]

    # Option headers never replace the bridge's own: a forged key would leave
    # the promise open, a foreign content type would be answered 500.
    got = run(driver, "return probe.settle(__SHELL_INTERNALS__.invoke('greet', {}, {headers: "
                      "{'X-Extra': 'yes', 'Shell-Invoke-Key': 'forged', 'Content-Type': 'text/html'}}))")
    assert got == {"err": "Command greet not found"}


def _bridge_headers(key, **changes):
    headers = {**BRIDGE_HEADERS, "Shell-Invoke-Key": key}
    for name, value in changes.items():
        name = name.replace("_", "-")
        if value is None:
            headers.pop(name)
        else:
            headers[name] = value
    return headers


def test_malformed_requests_are_answered_500_with_their_message(automation, page_server, settings):
    page_server.add("/", bridge_page("malformed"))
    session = automation()
    driver = session.driver
    driver.get(settings.page_url)
    key = session.invoke_key()
    emit = "{\"event\":\"x\"}"
    cases = [
        (_bridge_headers(key, Shell_Invoke_Key=None), emit, "missing Shell-Invoke-Key header"),
        (_bridge_headers(key, Shell_Callback=None), emit, "missing Shell-Callback header"),
        (_bridge_headers(key, Shell_Callback="12a"), emit, "Shell callback header value must be a numeric string"),
        (_bridge_headers(key, Shell_Error=None), emit, "missing Shell-Error header"),
        (_bridge_headers(key, Shell_Error="-1"), emit, "Shell error header value must be a numeric string"),
        (_bridge_headers(key, Content_Type="text/html"), emit, "content type text/html is not implemented"),
        (_bridge_headers(key, Content_Type="application/json; charset=utf-8"), emit,
         "content type application/json; charset=utf-8 is not implemented"),
    ]
    for headers, body, message in cases:
        answer = run(driver, "return probe.post('plugin:event|emit', arguments[0], arguments[1])", headers, body)
        assert answer == {"status": 500, "headers": {"content-type": "text/plain"}, "body": message}, headers

    # "+12" is a callback id, an empty JSON body an empty object.
    answer = run(driver, "return probe.post('plugin:event|emit', arguments[0], arguments[1])",
                 _bridge_headers(key, Shell_Callback="+12"), emit)
    assert (answer["status"], answer["body"]) == (200, "null")
    answer = run(driver, "return probe.post('plugin:event|emit', arguments[0], '')", _bridge_headers(key))
    assert answer["body"] == '"invalid args `event` for command `emit`: command emit missing required key event"'

    # A body that is not JSON: the reader's message comes back as text, and
    # invoke rejects with that same text.
    answer = run(driver, "return probe.post('plugin:event|emit', arguments[0], '{\"event\":\"\\\\ud800\"}')",
                 _bridge_headers(key))
    assert answer["status"] == 500 and answer["body"] == (
        "invalid JSON: invalid string at line 1, column 10 (a control character, a bad escape, a lone surrogate or "
        "bytes that are not UTF-8)")
    rejected = run(driver, "return probe.settle(__SHELL_INTERNALS__.invoke('plugin:event|emit', {event: '\\ud800'}))")
    assert rejected == {"err": answer["body"]}


def test_scheme_answers_options_get_and_post_with_cors_headers(automation, page_server, settings):
    driver = automation().driver
    # A document of the ipc origin itself can read every answer header.
    driver.get("ipc://localhost/anything")
    read = ("const r = await fetch('ipc://localhost/plugin%3Aevent%7Cemit', arguments[0]);"
            "return {status: r.status, headers: Object.fromEntries(r.headers.entries()), body: await r.text()}")
    cors = {"access-control-allow-origin": "*", "access-control-expose-headers": "Shell-Response"}
    assert run(driver, read, {"method": "OPTIONS"}) == {
        "status": 200, "body": "", "headers": {**cors, "access-control-allow-headers": "*"}}
    for method in ("GET", "PUT", "DELETE"):
        assert run(driver, read, {"method": method}) == {
            "status": 405, "body": "only POST and OPTIONS are allowed",
            "headers": {**cors, "content-type": "text/plain"}}, method
    # The document shows the same 405 answer it was loaded with.
    assert run(driver, "return document.body.innerText") == "only POST and OPTIONS are allowed"
    # A parse failure and a dispatched answer carry the same two headers.
    assert run(driver, read, {"method": "POST", "body": "{}"}) == {
        "status": 500, "body": "missing Shell-Invoke-Key header", "headers": {**cors, "content-type": "text/plain"}}
    # Requests of this document are same-origin and carry no Origin header.
    headers = {**BRIDGE_HEADERS, "Shell-Invoke-Key": "k" * 20}
    assert run(driver, read, {"method": "POST", "body": "{}", "headers": headers}) == {
        "status": 500, "body": "missing Origin header", "headers": {**cors, "content-type": "text/plain"}}
