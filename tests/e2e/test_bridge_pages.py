"""What a page leaves behind when the web view moves on to another document:
a foreign page being navigated away from never passes for the product's
page, listeners go with their page, and an answer meant for one page never
reaches the next."""
import json
import time
from urllib.parse import parse_qs

import pytest

from conftest import EXIT_TIMEOUT, START_TIMEOUT, read_key_file
from support.bridge import bridge_page, js, run, wait_until
from support.pages import PageServer
from support.processes import free_port
from support.window_commands import open_shell
from support.xwindows import x_tool

NAVIGATION_DELAY = 3  # seconds the product's page takes to answer


@pytest.fixture
def other_port_server():
    server = PageServer(free_port())
    yield server
    server.stop()


# A foreign page that knows the invoke key (its server hands it over once the
# test has it from the test harness's program) and sends, by script
# message, a close-requested listen aimed at the window `main`, every few
# milliseconds.
# It reports to its own server how many listens were accepted and how many
# were refused once a navigation began (startNavigation, called just before
# the window is sent to the product's slow page).
FOREIGN = """<script>
const state = { accepted: 0, refused: 0, navigating: false }
window.startNavigation = () => { state.navigating = true }
addEventListener('load', async () => {
  let answer
  while (!(answer = await fetch('/__invoke_key')).ok) await probe.sleep(50)
  const key = await answer.text()
  const ok = __SHELL_INTERNALS__.transformCallback(() => { state.accepted++ }, false)
  const err = __SHELL_INTERNALS__.transformCallback(() => { if (state.navigating) state.refused++ }, false)
  const send = () => window.ipc.postMessage(JSON.stringify({
    cmd: 'plugin:event|listen', callback: ok, error: err,
    payload: { event: 'shell://close-requested', target: { kind: 'Window', label: 'main' }, handler: 1 },
    options: { customProtocolIpcBlocked: true }, __SHELL_INVOKE_KEY__: key }))
  setInterval(send, 2)
  setInterval(() => navigator.sendBeacon('/__report?accepted=' + state.accepted + '&refused=' + state.refused), 50)
  navigator.sendBeacon('/__sending')
  const product = PRODUCT
  if (product) {
    await probe.sleep(300)
    startNavigation()
    location.href = product
  }
})
</script>"""


def last_report(server):
    """The last report the foreign page made before it was replaced."""
    reports = server.requests_for("/__report")
    assert reports, "the foreign page reported nothing"
    return {name: int(values[0]) for name, values in parse_qs(reports[-1].query).items()}


@pytest.mark.parametrize("foreign_host", ["127.0.0.1", "localhost"], ids=["other port", "other site"])
def test_a_page_navigating_to_the_product_does_not_pass_for_it(
        foreign_host, launch, page_server, other_port_server, xwindows, sandbox):
    product = page_server.url("/slow")
    foreign = f"http://{foreign_host}:{other_port_server.port}/foreign"
    page_server.add("/", f"<script>location.replace({js(foreign)})</script>")
    page_server.add("/slow", bridge_page("the product"), delay=NAVIGATION_DELAY)
    other_port_server.add("/foreign", bridge_page("foreign", head=FOREIGN.replace("PRODUCT", js(product))))
    key_file = sandbox.root / "invoke-key"
    program = launch(env={"OSTREL_TEST_INVOKE_KEY_FILE": str(key_file)})
    other_port_server.add("/__invoke_key", read_key_file(key_file))
    window = xwindows.wait_for_window({program.pid}, START_TIMEOUT)
    page_server.wait_loaded("/slow", START_TIMEOUT)
    report = last_report(other_port_server)
    assert report["accepted"] == 0, report
    assert report["refused"] > 0, f"no listen was answered during the navigation: {report}"
    # No listen got through as the product's page: the close button closes.
    assert xwindows.close_program(window.id, program, EXIT_TIMEOUT) == 0


@pytest.mark.parametrize("foreign_host", ["127.0.0.1", "localhost"], ids=["other port", "other site"])
def test_a_page_the_program_navigates_to_the_product_does_not_pass_for_it(
        foreign_host, automation, page_server, other_port_server, xwindows):
    # A load the program itself starts (here the WebDriver's) makes the web
    # view's URI name its target at once, while the old document still runs.
    session = automation()
    other_port_server.add("/__invoke_key", session.invoke_key())
    page_server.add("/slow", bridge_page("the product"), delay=NAVIGATION_DELAY)
    other_port_server.add("/foreign", bridge_page("foreign", head=FOREIGN.replace("PRODUCT", "null")))
    session.driver.get(f"http://{foreign_host}:{other_port_server.port}/foreign")
    other_port_server.wait_for("/__sending", START_TIMEOUT)
    session.driver.execute_script("startNavigation()")
    session.driver.get(page_server.url("/slow"))
    report = last_report(other_port_server)
    assert report["accepted"] == 0, report
    assert report["refused"] > 0, f"no listen was answered during the navigation: {report}"
    window = xwindows.wait_for_window({session.shell_pid}, START_TIMEOUT)
    xwindows.request_close(window.id)
    wait_until(lambda: not xwindows.client_windows({session.shell_pid}), EXIT_TIMEOUT, "the window to close")


# The first load listens for close-requested aimed at the window and for
# resize events, then reloads. The second load makes the listener table
# itself, so that a delivery for any id it did not register shows, and
# listens for resize events properly; it reports, at its first resize event,
# how many deliveries it got for ids that were not its own.
RELOADING = """<script>
addEventListener('load', async () => {
  if (!sessionStorage.getItem('reloaded')) {
    await probe.listen('shell://close-requested', { kind: 'Window', label: 'main' }, () => {})
    await probe.listen('shell://resize', { kind: 'Any' }, () => {})
    sessionStorage.setItem('reloaded', '1')
    location.reload()
    return
  }
  const leaked = []
  const leak = __SHELL_INTERNALS__.transformCallback((e) => leaked.push(e.id), false)
  const table = new Proxy(Object.create(null), { get: (t, id) => (id in t ? t[id] : { handlerId: leak }) })
  Object.defineProperty(window, '__internal_unstable_listeners_object_id__',
                        { value: Object.assign(Object.create(null), { 'shell://resize': table }) })
  let reported = false
  await probe.listen('shell://resize', { kind: 'Any' }, () => {
    if (reported) return
    reported = true
    setTimeout(() => navigator.sendBeacon('/__resized?leaked=' + leaked.length))
  })
  navigator.sendBeacon('/__ready')
})
</script>"""


def test_listeners_go_with_their_page(window_manager, start_shell, page_server, xvfb, xwindows):
    page_server.add("/", bridge_page("reloading", head=RELOADING))
    shell = start_shell(load_count=2)
    page_server.wait_for("/__ready", START_TIMEOUT)
    x_tool(xvfb, "xdotool", "windowsize", str(shell.window), "1300", "700")
    resized = page_server.wait_for("/__resized", START_TIMEOUT)
    # The first page's resize listener is not served to the second page.
    assert resized.query == "leaked=0"
    # Nobody listens for close-requested any more: the close button closes.
    assert xwindows.close_program(shell.window, shell.program, EXIT_TIMEOUT) == 0


# A page callback that records channel messages, and a helper that makes a
# menu object.
MENU_SETUP = """
  window.activations = []
  window.handlerId = __SHELL_INTERNALS__.transformCallback((m) => window.activations.push(m), false)
  window.handler = '__CHANNEL__:' + window.handlerId
  window.make = (kind, options) => __SHELL_INTERNALS__.invoke('plugin:menu|new', {kind, options, handler})
"""


def test_a_menu_channel_of_a_page_does_not_reach_the_next_page(
        automation, page_server, settings, xvfb, window_manager, xwindows):
    shell = open_shell(automation, page_server, settings, xwindows)
    made = run(shell.driver, MENU_SETUP + """
        const [fileRid] = await make('Submenu', {text: 'File', items: [
            {id: 'save', text: 'Save', accelerator: 'Ctrl+S', handler}]})
        const [menuRid] = await make('Menu', {id: 'bar'})
        await __SHELL_INTERNALS__.invoke('plugin:menu|append', {rid: menuRid, kind: 'Menu',
                                                                items: [[fileRid, 'Submenu']]})
        await __SHELL_INTERNALS__.invoke('plugin:menu|set_as_window_menu', {rid: menuRid})
        return {fileRid, handlerId}""")
    x_tool(xvfb, "xdotool", "windowactivate", "--sync", str(shell.window))
    x_tool(xvfb, "xdotool", "key", "ctrl+s")
    wait_until(lambda: run(shell.driver, "return window.activations"), what="Save to reach the first page")

    shell.driver.refresh()
    # The next page takes over the first page's callback id, and adds an item
    # of its own to the menu, which stays with the web view.
    run(shell.driver, MENU_SETUP + """
        window.leaked = []
        __SHELL_INTERNALS__.callbacks.set(arguments[0], (m) => window.leaked.push(m))
        const [openRid] = await make('MenuItem', {id: 'open', text: 'Open', accelerator: 'Ctrl+O', handler})
        await __SHELL_INTERNALS__.invoke('plugin:menu|append', {rid: arguments[1], kind: 'Submenu',
                                                                items: [[openRid, 'MenuItem']]})""",
        made["handlerId"], made["fileRid"])
    x_tool(xvfb, "xdotool", "windowactivate", "--sync", str(shell.window))
    x_tool(xvfb, "xdotool", "key", "ctrl+s")
    x_tool(xvfb, "xdotool", "key", "ctrl+o")
    # The activations reach the host in key order; the second page's own
    # arrives, the first page's does not.
    wait_until(lambda: run(shell.driver, "return window.activations"), what="Open to reach the second page")
    assert run(shell.driver, "return [window.activations, window.leaked]") == \
        [[{"message": "open", "index": 0}], []]


# The product's page: once it listens for an event, it floods the host with
# requests (the home directory asked for, the event emitted with a payload)
# and, while they are in flight, navigates to a page of another origin. It
# counts what it sent and what it got back before it went.
FLOODING = """<script>
addEventListener('load', async () => {
  const I = __SHELL_INTERNALS__
  // `resent`: requests the sender sent again by script message (it warns for
  // each), `cancelled`: requests that ended because the page was being left.
  const state = { sent: 0, answered: 0, events: 0, resent: 0, cancelled: 0 }
  console.warn = (text) => { if (String(text).startsWith('The ipc scheme transport failed')) state.resent++ }
  const ended = (reason) => { if (reason === 'the request was cancelled: the page is being left') state.cancelled++ }
  addEventListener('pagehide', () => navigator.sendBeacon('/__flooded?' + new URLSearchParams(state)))
  const handler = I.transformCallback(() => { state.events++ }, false)
  await I.invoke('plugin:event|listen', { event: 'secret', target: { kind: 'Any' }, handler })
  const flood = () => {
    for (let i = 0; i < 20; i++) {
      state.sent += 2
      I.invoke('plugin:path|resolve_directory', { directory: 11 }).then(() => { state.answered++ }, ended)
      I.invoke('plugin:event|emit', { event: 'secret', payload: { home: 'product secret' } })
        .then(() => { state.answered++ }, ended)
    }
  }
  setInterval(flood, 1)
  navigator.sendBeacon('/__flooding')
  const foreign = FOREIGN
  if (foreign) {
    await probe.sleep(300)
    location.href = foreign
  }
})
</script>"""

# The page of another origin: before anything of the host can reach it, it
# makes a listener table that names a handler of its own for any event and
# id, and a Map.prototype.get that hands its own function to runCallback for
# any callback id. It reports what those caught.
CATCHING = """<script>
const caught = { calls: 0, samples: [] }
Map.prototype.get = function (id) {
  return (data) => {
    caught.calls++
    if (caught.samples.length < 5) caught.samples.push(JSON.stringify(data).slice(0, 100))
  }
}
const anyId = new Proxy({}, { get: () => ({ handlerId: 1 }) })
Object.defineProperty(window, '__internal_unstable_listeners_object_id__',
                      { value: new Proxy({}, { get: () => anyId }) })
setTimeout(() => navigator.sendBeacon('/__caught', JSON.stringify(caught)), 2500)
</script>"""


@pytest.mark.parametrize("transport", ["scheme", "script messages"])
@pytest.mark.parametrize("foreign_host", ["127.0.0.1", "localhost"], ids=["other port", "other site"])
def test_answers_and_events_for_a_page_never_reach_the_page_after_it(
        foreign_host, transport, start_shell, page_server, other_port_server):
    """The race of a page that navigates away with requests and events in
    flight: answers by script, channel values and event deliveries meant for
    it arrive after the web process has committed the next document. Over the
    scheme, the requests the navigation cancels are not sent again by script
    message; with a Content-Security-Policy that blocks ipc: every request
    goes by script message and every answer comes by script."""
    foreign = f"http://{foreign_host}:{other_port_server.port}/foreign"
    csp = [("Content-Security-Policy", "connect-src 'self'")] if transport == "script messages" else []
    page_server.add("/", bridge_page("product", head=FLOODING.replace("FOREIGN", js(foreign))), headers=csp)
    other_port_server.add("/foreign", bridge_page("foreign", head=CATCHING))
    start_shell()
    check_nothing_reached_the_next_page(page_server, other_port_server, transport)


def check_nothing_reached_the_next_page(page_server, other_port_server, transport):
    caught = json.loads(other_port_server.wait_for("/__caught", START_TIMEOUT).body)
    flooded = {name: int(values[0])
               for name, values in parse_qs(page_server.wait_for("/__flooded", START_TIMEOUT).query).items()}
    assert flooded["sent"] > 200 and flooded["events"] > 0, flooded
    if transport == "scheme":
        assert flooded["resent"] == 0 and flooded["cancelled"] > 0, flooded
    else:
        assert flooded["resent"] == 1, flooded  # the first request, and none again
    assert caught == {"calls": 0, "samples": []}


def test_answers_and_events_for_a_page_reach_nothing_when_the_program_navigates(
        automation, page_server, other_port_server):
    """The same when the navigation comes from the program (here its
    automation session) rather than from the page."""
    page_server.add("/", bridge_page("product", head=FLOODING.replace("FOREIGN", "null")))
    other_port_server.add("/foreign", bridge_page("foreign", head=CATCHING))
    driver = automation().driver
    driver.get(page_server.url("/"))
    page_server.wait_for("/__flooding", START_TIMEOUT)
    time.sleep(0.3)
    driver.get(f"http://127.0.0.1:{other_port_server.port}/foreign")
    check_nothing_reached_the_next_page(page_server, other_port_server, "scheme")


# A page of another origin that knows the invoke key (the test hands it
# over) and, as the window leaves it for the product's page, posts requests
# by script message with callback ids of its choosing, in pagehide. The
# product's page registers those ids at once and reports what reached them.
LEAVING = """<script>
addEventListener('load', async () => {
  let answer
  while (!(answer = await fetch('/__invoke_key')).ok) await probe.sleep(50)
  const key = await answer.text()
  addEventListener('pagehide', () => {
    for (let id = 1000; id < 1200; id += 2) {
      for (const [cmd, payload] of [['plugin:path|resolve_directory', { directory: 11 }],
                                    ['plugin:event|emit', { event: 'x' }], ['greet', {}]]) {
        window.ipc.postMessage(JSON.stringify({ cmd, callback: id, error: id + 1, payload,
          options: { customProtocolIpcBlocked: true }, __SHELL_INVOKE_KEY__: key }))
      }
    }
  })
  location.href = PRODUCT
})
</script>"""

REGISTERING = """<script>
const reached = []
for (let id = 1000; id < 1200; id++) __SHELL_INTERNALS__.callbacks.set(id, (data) => reached.push([id, data]))
const warn = console.warn
let unknown = 0
console.warn = (...args) => { if (String(args[0]).includes("Couldn't find callback id 1")) unknown++ }
setTimeout(() => navigator.sendBeacon('/__reached', JSON.stringify({ reached, unknown })), 2500)
</script>"""


@pytest.mark.parametrize("foreign_host", ["127.0.0.1", "localhost"], ids=["other port", "other site"])
def test_requests_a_leaving_page_posts_answer_nothing_into_the_next_page(
        foreign_host, launch, page_server, other_port_server, xwindows, sandbox):
    product = page_server.url("/product")
    page_server.add("/", f"<script>location.replace({js(f'http://{foreign_host}:{other_port_server.port}/leaving')})</script>")
    page_server.add("/product", bridge_page("product", head=REGISTERING))
    other_port_server.add("/leaving", bridge_page("leaving", head=LEAVING.replace("PRODUCT", js(product))))
    key_file = sandbox.root / "invoke-key"
    program = launch(env={"OSTREL_TEST_INVOKE_KEY_FILE": str(key_file)})
    other_port_server.add("/__invoke_key", read_key_file(key_file))
    xwindows.wait_for_window({program.pid}, START_TIMEOUT)
    assert json.loads(page_server.wait_for("/__reached", START_TIMEOUT).body) == {"reached": [], "unknown": 0}


# Each time the page is shown, first and again when the window comes back to
# it from the page cache, it listens for an event, emits it and reports what
# reached it.
SHOWN = """<script>
addEventListener('pageshow', async (event) => {
  const got = []
  await probe.listen('ping', { kind: 'Any' }, (e) => got.push(e.payload))
  await __SHELL_INTERNALS__.invoke('plugin:event|emit', { event: 'ping', payload: event.persisted ? 'back' : 'first' })
  await probe.until(() => got.length > 0, 5000)
  navigator.sendBeacon('/__shown?' + new URLSearchParams({ persisted: event.persisted, got: JSON.stringify(got) }))
  if (!event.persisted) location.href = '/next'
})
</script>"""


def test_a_page_back_from_the_page_cache_gets_its_events(start_shell, page_server):
    """Back in the history to a page kept in the page cache: its scripts do
    not run again, but it is a new document to the host, and it announces
    itself again so that what the host sends it still arrives."""
    page_server.add("/", bridge_page("shown", head=SHOWN))
    page_server.add("/next", bridge_page("next", head="<script>addEventListener('load', () => "
                                                        "setTimeout(() => history.back(), 200))</script>"))
    start_shell()
    shown = [parse_qs(page_server.wait_for("/__shown", START_TIMEOUT, count=n).query) for n in (1, 2)]
    assert [(s["persisted"][0], json.loads(s["got"][0])) for s in shown] == [("false", ["first"]), ("true", ["back"])]
