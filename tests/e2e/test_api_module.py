"""The page-side module (api/) loaded by a page in the real shell: typed
commands and the bridge's refusals, an event round trip and its unlisten on
both sides, and a channel (a menu item's activations, then its end)."""
from pathlib import Path

from conftest import START_TIMEOUT
from support.bridge import bridge_page, run, wait_until
from support.xwindows import x_tool

API = Path(__file__).resolve().parents[2] / "api"

# The module as a page imports it, exposed to the test as window.api.
HEAD = """<script type="module">
  import * as api from '/api/index.js'
  window.api = api
</script>"""


def serve_api(page_server) -> None:
    for path in [API / "index.js", *sorted((API / "src").glob("*.js"))]:
        page_server.add("/api/" + path.relative_to(API).as_posix(), path.read_bytes(),
                        content_type="text/javascript")


def open_page(automation, page_server, settings):
    serve_api(page_server)
    page_server.add("/", bridge_page("module", head=HEAD, title="api module"))
    session = automation()
    session.driver.get(settings.page_url)
    assert run(session.driver, "await probe.until(() => window.api); return api.inShell()") is True
    return session


def test_commands_and_the_bridges_refusals(automation, page_server, settings):
    session = open_page(automation, page_server, settings)
    got = run(session.driver, """
        const refused = (promise) => promise.then((v) => ({ ok: v }), (e) => ({ err: e, type: typeof e }))
        return {
          version: [await api.app.frameworkVersion(), api.FRAMEWORK_VERSION],
          name: await api.invoke('plugin:app|name'),
          size: await api.currentWindow().innerSize(),
          join: await api.path.join('a', '../b', 'c/'),
          home: await api.path.resolveDirectory(api.BaseDirectory.Home),
          webviews: (await api.allWebviews()).map((v) => [v.label, v.windowLabel]),
          notGranted: await refused(api.invokeUnchecked('plugin:window|set_title', { title: 'x' })),
          noExtension: await refused(api.path.extname('/x/file')),
          missing: await refused(api.invoke('plugin:path|dirname', {})),
        }""")
    assert got["version"] == ["2.10.3", "2.10.3"]
    assert got["name"] == "Ostrel"
    assert got["size"]["width"] > 0 and got["size"]["height"] > 0
    assert got["join"] == "b/c"
    assert got["home"].startswith("/")
    assert got["webviews"] == [["main", "main"]]
    assert got["notGranted"] == {"err": "Command plugin:window|set_title not allowed by ACL", "type": "string"}
    assert got["noExtension"] == {"err": "path does not have an extension", "type": "string"}
    assert got["missing"] == {"err": "invalid args `path` for command `dirname`: command dirname missing required "
                                      "key path", "type": "string"}


def test_an_event_round_trip_and_its_unlisten(automation, page_server, settings):
    session = open_page(automation, page_server, settings)
    got = run(session.driver, """
        const seen = []
        const stop = await api.listen('e2e://ping', (e) => seen.push(['listen', e.payload, typeof e.id]))
        await api.once('e2e://ping', (e) => seen.push(['once', e.payload]))
        await api.currentWindow().listen('e2e://ping', (e) => seen.push(['window', e.payload]))
        await api.emit('e2e://ping', { n: 1 })
        await probe.until(() => seen.length === 3)
        await api.emitTo({ kind: 'Window', label: 'main' }, 'e2e://ping', { n: 2 })
        await probe.until(() => seen.length === 5)
        const table = window.__internal_unstable_listeners_object_id__['e2e://ping']
        const handlerId = table[0].handlerId
        await stop()
        const pageSide = __SHELL_INTERNALS__.callbacks.has(handlerId)
        // The host no longer names the listener: nothing reaches a callback
        // registered under its old handler id either.
        __SHELL_INTERNALS__.callbacks.set(handlerId, (e) => seen.push(['after unlisten', e.payload]))
        await api.emit('e2e://ping', { n: 3 })
        await probe.until(() => seen.length === 6)
        await probe.sleep(300)
        return { seen, pageSide }""")
    assert got["pageSide"] is False
    assert sorted(got["seen"][:3]) == [["listen", {"n": 1}, "number"], ["once", {"n": 1}], ["window", {"n": 1}]]
    assert sorted(got["seen"][3:5]) == [["listen", {"n": 2}, "number"], ["window", {"n": 2}]]
    assert got["seen"][5:] == [["window", {"n": 3}]]


def test_a_channel_hands_a_menu_items_activations_on_in_order_and_ends(
        automation, page_server, settings, xvfb, window_manager, xwindows):
    session = open_page(automation, page_server, settings)
    driver = session.driver
    window = xwindows.wait_for_window({session.shell_pid}, START_TIMEOUT)
    run(driver, """
        window.activated = []
        window.ended = false
        const save = await api.MenuItem.create({ id: 'save', text: 'Save', accelerator: 'Ctrl+S',
                                                 action: (id) => activated.push(id) })
        const file = await api.Submenu.create({ text: 'File', items: [save] })
        window.bar = await api.Menu.create({ items: [file] })
        await bar.setAsWindowMenu()
        window.parts = [save, file]
        window.lonely = await api.MenuItem.create({ text: 'Lonely', action: () => {} })""")
    x_tool(xvfb, "xdotool", "windowactivate", "--sync", str(window.id))
    for count in (1, 2):
        x_tool(xvfb, "xdotool", "key", "ctrl+s")
        wait_until(lambda: len(run(driver, "return activated")) == count, what=f"activation {count}")
    assert run(driver, "return activated") == ["save", "save"]

    # Closing the only object that uses a channel makes the shell drop it:
    # the channel hands on its end.
    ended = run(driver, """
        const channel = new api.Channel()
        let ended = false
        channel.onend = () => { ended = true }
        const [rid] = await api.invoke('plugin:menu|new', { kind: 'MenuItem', options: { text: 'x' }, handler: channel })
        await api.closeResource(rid)
        await probe.until(() => ended, 10000)
        return [ended, channel.closed, __SHELL_INTERNALS__.callbacks.has(channel.id)]""")
    assert ended == [True, True, False]
