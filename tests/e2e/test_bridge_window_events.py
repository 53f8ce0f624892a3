"""Window events as page listeners get them, the close veto, and drag
regions, against a real window manager (openbox)."""
import time

from selenium.webdriver.common.by import By

from conftest import EXIT_TIMEOUT, START_TIMEOUT
from support.bridge import bridge_page, run, wait_until
from support.window_commands import MAXIMIZED, net_wm_state
from support.xwindows import x_tool

# Listens as the page loads and reports through the page server, so that the
# program can run without WebDriver and its exit status can be read.
CLOSE_LISTENER = """<script>
addEventListener('load', async () => {
  const onEvent = (e) => navigator.sendBeacon('/__event?' + encodeURIComponent(e.event))
  await probe.listen('shell://close-requested', TARGET, onEvent)
  navigator.sendBeacon('/__listening')
})
</script>"""


def test_window_target_close_listener_keeps_the_window_open(window_manager, start_shell, page_server, xvfb,
                                                           xwindows):
    page_server.add("/", bridge_page("veto", head=CLOSE_LISTENER.replace(
        "TARGET", "{kind: 'Window', label: 'main'}")))
    shell = start_shell()
    page_server.wait_for("/__listening", START_TIMEOUT)
    x_tool(xvfb, "wmctrl", "-i", "-c", hex(shell.window))
    page_server.wait_for("/__event", START_TIMEOUT, query="shell%3A%2F%2Fclose-requested")
    time.sleep(1)  # time for a wrong close to happen
    assert shell.program.running()
    assert [w.id for w in xwindows.client_windows({shell.program.pid})] == [shell.window]
    # It stays so on every further request.
    xwindows.request_close(shell.window)
    page_server.wait_for("/__event", START_TIMEOUT, count=2)
    time.sleep(0.5)
    assert shell.program.running()


def test_any_target_close_listener_lets_the_window_close(window_manager, start_shell, page_server, xvfb):
    page_server.add("/", bridge_page("no veto", head=CLOSE_LISTENER.replace("TARGET", "{kind: 'Any'}")))
    shell = start_shell()
    page_server.wait_for("/__listening", START_TIMEOUT)
    x_tool(xvfb, "wmctrl", "-i", "-c", hex(shell.window))
    assert shell.program.wait(EXIT_TIMEOUT) == 0


WINDOW_EVENTS = """
  window.windowEvents = []
  for (const name of ['shell://move', 'shell://resize', 'shell://focus', 'shell://blur']) {
    await probe.listen(name, {kind: 'Any'}, (e) => window.windowEvents.push([e.event, e.payload]))
  }
"""


def test_resizing_delivers_move_then_resize_per_configure_event(window_manager, automation, page_server,
                                                               settings, xvfb, xwindows):
    page_server.add("/", bridge_page("resize"))
    session = automation()
    driver = session.driver
    driver.get(settings.page_url)
    window = xwindows.wait_for_window({session.shell_pid}, START_TIMEOUT)
    xwindows.wait_for_size(window.id, lambda i: (i.width, i.height) == (1920, 1080), START_TIMEOUT)
    run(driver, WINDOW_EVENTS)
    x_tool(xvfb, "xdotool", "windowsize", str(window.id), "1300", "700")
    xwindows.wait_for_size(window.id, lambda i: (i.width, i.height) == (1300, 700), START_TIMEOUT)
    events = wait_until(lambda: (lambda e: e if e and e[-1] == ["shell://resize", {"width": 1300, "height": 700}]
                                 else None)(
        [e for e in run(driver, "return window.windowEvents") if e[0] in ("shell://move", "shell://resize")]),
        what="a resize event of 1300 by 700")
    # Every configure event gives a move, then a resize.
    assert [name for name, _ in events] == ["shell://move", "shell://resize"] * (len(events) // 2)
    moves = [payload for name, payload in events if name == "shell://move"]
    assert all(set(m) == {"x", "y"} and m == moves[0] for m in moves), moves
    for name, payload in events:
        if name == "shell://resize":
            assert set(payload) == {"width", "height"} and payload["width"] > 0 and payload["height"] > 0


DRAG_PAGE = ("<div id='region' data-shell-drag-region style='height:200px;background:#ccd'>"
             "<span id='child' style='display:inline-block;width:200px;height:100px;background:#eef'>child</span>"
             "</div><div id='off' data-shell-drag-region='false' style='height:200px'>off</div>")


def _double_click(xvfb, window_id, driver, element_id):
    rect = driver.find_element(By.ID, element_id).rect
    x = int(rect["x"] + rect["width"] - 20)
    y = int(rect["y"] + rect["height"] - 20)
    x_tool(xvfb, "xdotool", "mousemove", "--window", str(window_id), str(x), str(y),
           "click", "--repeat", "2", "--delay", "80", "1")


def test_drag_region_clicks_invoke_the_window_commands(window_manager, automation, page_server, settings, xvfb,
                                                       xwindows):
    page_server.add("/", bridge_page(DRAG_PAGE))
    session = automation()
    driver = session.driver
    driver.get(settings.page_url)
    window = xwindows.wait_for_window({session.shell_pid}, START_TIMEOUT)
    # The drag region does not observe its invokes, so the refused drag shows
    # as an unhandled rejection; the page cannot see the requests themselves.
    run(driver, """
        window.rejections = []
        addEventListener('unhandledrejection', (e) => window.rejections.push(e.reason))""")
    assert not MAXIMIZED & net_wm_state(xwindows, window.id)
    for element in ("off", "child", "region"):
        _double_click(xvfb, window.id, driver, element)
    wait_until(lambda: MAXIMIZED <= net_wm_state(xwindows, window.id), what="maximised")
    time.sleep(0.5)
    # Only the region's own element counts: a single click asks to drag (and
    # is refused), the second click of the pair toggles maximisation.
    assert run(driver, "return window.rejections") == ["Command plugin:window|start_dragging not allowed by ACL"]
    assert run(driver, "return probe.settle(__SHELL_INTERNALS__.invoke('plugin:window|start_dragging'))") == \
        {"err": "Command plugin:window|start_dragging not allowed by ACL"}


def test_drag_region_double_click_toggles_maximisation(window_manager, automation, page_server, settings, xvfb,
                                                       xwindows):
    page_server.add("/", bridge_page(DRAG_PAGE))
    session = automation()
    driver = session.driver
    driver.get(settings.page_url)
    window = xwindows.wait_for_window({session.shell_pid}, START_TIMEOUT)
    assert not MAXIMIZED & net_wm_state(xwindows, window.id)
    _double_click(xvfb, window.id, driver, "region")
    wait_until(lambda: MAXIMIZED <= net_wm_state(xwindows, window.id), what="maximised")
    assert run(driver, "return probe.settle(__SHELL_INTERNALS__.invoke('plugin:window|is_maximized'))") == \
        {"ok": True}
    _double_click(xvfb, window.id, driver, "region")
    wait_until(lambda: not MAXIMIZED & net_wm_state(xwindows, window.id), what="back from maximised")
    # Neither a region switched off nor a child of a region toggles anything.
    for element in ("off", "child"):
        _double_click(xvfb, window.id, driver, element)
        time.sleep(1)
        assert not MAXIMIZED & net_wm_state(xwindows, window.id), element
