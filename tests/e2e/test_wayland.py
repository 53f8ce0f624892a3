"""The program under a Wayland compositor (a headless sway), as the people
who use GNOME or KDE run it: the window's identity, what the page is told
about the window (the sizes count the frame and client area the user sees,
not GTK's invisible shadow; positions Wayland never gives are not made up),
the minimum size, events, the menu bar and what the screen shows. Run by tests/e2e/wayland/run.sh; skipped elsewhere."""
import subprocess

import pytest

from conftest import EXIT_TIMEOUT, START_TIMEOUT
from support.bridge import bridge_page, run, wait_until
from support.menus import MENU_BAR
from support.pages import page
from support.processes import program_output
from support.sway import OUTPUT
from support.window_commands import call, window_call

EVENTS = """<script>
addEventListener('load', async () => {
  window.windowEvents = []
  for (const name of ['shell://move', 'shell://resize']) {
    await probe.listen(name, {kind: 'Any'}, (e) => window.windowEvents.push([e.event, e.payload]))
  }
  window.listening = true
})
</script>"""


@pytest.fixture
def shell(compositor, automation, page_server, settings):
    """The program through WebDriver on the test's sway, its page listening
    for move and resize events; answers (driver, sway window id)."""
    page_server.add("/", bridge_page("window", head=EVENTS))
    session = automation()
    session.driver.get(settings.page_url)
    window = compositor.wait_for_window({session.shell_pid}, START_TIMEOUT)
    wait_until(lambda: run(session.driver, "return window.listening === true"), START_TIMEOUT, "listeners")
    return session.driver, window.id


def answers(driver) -> dict:
    found = {c: window_call(driver, c)["ok"] for c in ("inner_size", "outer_size", "inner_position",
                                                        "outer_position")}
    for c in ("webview_position", "webview_size"):
        found[c] = call(driver, "plugin:webview|" + c)["ok"]
    width, height = run(driver, "return [innerWidth, innerHeight]")
    found["page"] = {"width": width, "height": height}
    return found


def size(w, h):
    return {"width": w, "height": h}


def test_the_app_id_names_the_desktop_entry(compositor, start_shell, page_server, settings):
    page_server.add("/", page("identity"))
    shell = start_shell()
    assert compositor.window(shell.window).app_id == settings.identifier  # com.ostrelapp.client(.desktop)
    assert compositor.close_program(shell.window, shell.program, EXIT_TIMEOUT) == 0
    assert program_output(shell.program) == ("", "")


def test_gtk_name_option_still_names_the_window(compositor, start_shell, page_server):
    page_server.add("/", page("named"))
    shell = start_shell(args=["--name=bar"])
    assert compositor.window(shell.window).app_id == "bar"


def test_sizes_count_the_window_without_its_shadow_and_positions_are_not_made_up(shell, compositor):
    driver, window = shell
    # The compositor's frame (its window geometry) at 1200 by 800, at (300, 200).
    compositor.command(window, "resize set 1200 800")
    compositor.command(window, "move position 300 200")
    frame = compositor.wait_for(window, lambda w: (w.rect.x, w.rect.y, w.width, w.height) == (300, 200, 1200, 800),
                                START_TIMEOUT).rect
    assert (frame.x, frame.y, frame.width, frame.height) == (300, 200, 1200, 800)

    def settled():
        found = answers(driver)
        return found if found["outer_size"] == size(1200, 800) and found["page"]["width"] == 1200 else None

    found = wait_until(settled, START_TIMEOUT, "answers for 1200 by 800")
    header = found["outer_size"]["height"] - found["inner_size"]["height"]
    assert 20 < header < 100, found  # GTK's header bar, above the client area
    client = size(1200, 800 - header)
    assert found == {
        "inner_size": client, "outer_size": size(1200, 800),
        # Wayland gives no position: the frame as if at the origin, the
        # client area where it lies in the frame.
        "outer_position": {"x": 0, "y": 0}, "inner_position": {"x": 0, "y": header},
        # The web view fills the client area, as on X11.
        "webview_position": {"x": 0, "y": 0}, "webview_size": client, "page": client,
    }
    events = wait_until(lambda: (lambda e: e if e and e[-1] == ["shell://resize", client] else None)(
        run(driver, "return window.windowEvents")), START_TIMEOUT, "a resize event of the client size")
    # No move reports a position the compositor never gave.
    assert {name for name, _ in events} == {"shell://resize"}, events


def test_the_compositor_cannot_shrink_the_client_area_below_1024_by_600(shell, compositor):
    driver, window = shell
    compositor.command(window, "resize set 800 500")
    found = wait_until(lambda: (lambda f: f if f["page"]["width"] == 1024 else None)(answers(driver)),
                       START_TIMEOUT, "the minimum size")
    header = found["outer_size"]["height"] - found["inner_size"]["height"]
    assert found["inner_size"] == size(1024, 600) == found["page"]
    frame = compositor.window(window).rect
    assert (frame.width, frame.height) == (1024, 600 + header)


def test_fullscreen_has_neither_header_bar_nor_shadow(shell, compositor):
    driver, window = shell
    compositor.command(window, "fullscreen enable")
    screen = size(*OUTPUT)
    found = wait_until(lambda: (lambda f: f if f["page"] == screen else None)(answers(driver)),
                       START_TIMEOUT, "fullscreen")
    assert found["inner_size"] == found["outer_size"] == found["webview_size"] == screen
    assert found["inner_position"] == found["outer_position"] == {"x": 0, "y": 0}
    compositor.command(window, "fullscreen disable")
    wait_until(lambda: answers(driver)["outer_size"]["height"] > answers(driver)["inner_size"]["height"],
               START_TIMEOUT, "the header bar back")


def test_the_window_menu_bar_sits_in_the_client_area_above_the_web_view(shell):
    driver, _ = shell
    before = answers(driver)
    run(driver, MENU_BAR, "set_as_window_menu")
    after = wait_until(lambda: (lambda f: f if f["webview_position"]["y"] > 0 else None)(answers(driver)),
                       START_TIMEOUT, "the menu bar")
    bar = after["webview_position"]["y"]
    assert 10 <= bar <= 60, after
    # The bar takes its height from the web view, not from the window.
    assert after["inner_size"] == before["inner_size"] and after["outer_size"] == before["outer_size"]
    assert after["webview_size"] == {"width": before["inner_size"]["width"],
                                     "height": before["inner_size"]["height"] - bar} == after["page"]


SCREEN_PAGE = "<style>html, body { margin: 0; height: 100%; background: rgb(20, 160, 90) }</style>"


def pixel(path, x: int, y: int) -> tuple[int, int, int]:
    text = subprocess.run(["convert", str(path), "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"],
                          capture_output=True, text=True, check=True, timeout=30).stdout
    # "0,0: (20,160,90)  #14A05A  srgb(20,160,90)"
    values = text.splitlines()[-1].split("(", 1)[1].split(")", 1)[0].split(",")
    return tuple(round(float(v)) for v in values[:3])


def test_a_screenshot_shows_the_page_in_the_window(compositor, start_shell, page_server, sandbox):
    page_server.add("/", page("", head=SCREEN_PAGE, title="colour"))
    shell = start_shell()
    compositor.command(shell.window, "resize set 1200 800")
    compositor.command(shell.window, "move position 300 200")
    frame = compositor.wait_for(shell.window, lambda w: (w.rect.x, w.width) == (300, 1200), START_TIMEOUT).rect

    def shot():
        path = compositor.screenshot(sandbox.root / "screen.png")
        inside = pixel(path, frame.x + frame.width // 2, frame.y + frame.height - 100)
        return path if inside == (20, 160, 90) else None

    path = wait_until(shot, START_TIMEOUT, "the page's colour on the screen")
    # Outside the window the compositor's background shows, not the page.
    assert pixel(path, frame.x - 40, frame.y + frame.height // 2) != (20, 160, 90)
    assert pixel(path, frame.x + frame.width // 2, frame.y + 10) != (20, 160, 90)  # the header bar


def test_a_socket_named_by_its_path_shows_the_page_without_the_sandbox(compositor, start_shell, page_server,
                                                                        sandbox):
    # The sandbox reaches the socket only by its name in XDG_RUNTIME_DIR; in
    # it the web process could not open the display, and WebKit would end
    # the program.
    page_server.add("/", page("socket by path"))
    shell = start_shell(env={"WAYLAND_DISPLAY": str(sandbox.runtime / compositor.display),
                             "G_MESSAGES_DEBUG": "ostrel"})
    said = [line for line in shell.program.stderr().splitlines() if "without a sandbox" in line]
    assert len(said) == 1 and "WAYLAND_DISPLAY names the socket by its path" in said[0], shell.program.stderr()
    assert compositor.close_program(shell.window, shell.program, EXIT_TIMEOUT) == 0
