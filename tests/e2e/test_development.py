"""A development build (OSTREL_DEVELOPMENT=ON) against the release build of
the same program: the inspector, the page's console on standard error, the
reload keys, the page shown while the development server is down and the
start-up update task, which a development build does not run."""
import re
import time
from pathlib import Path

import pytest
from selenium.common.exceptions import NoSuchFrameException
from selenium.webdriver.common.by import By

from conftest import EXIT_TIMEOUT, START_TIMEOUT
from support.pages import PageServer, page
from support.processes import process_tree
from support.updates import MANIFEST_PATH, SETTLE_SECONDS, environment, install_stand_in, publish, program_bytes
from support.updates import wait_until as updates_wait_until
from support.xwindows import x_tool

KINDS = ["release", "development"]


def binary_of(settings, kind):
    return settings.development_binary if kind == "development" else settings.binary


def wait_until(condition, what):
    updates_wait_until(condition, START_TIMEOUT, what)


CONSOLE_PAGE = page("console", head="""<script>
  console.log('plain', 1, {a: [2]})
  console.warn('two\\nlines')
  console.error(new TypeError('bad thing'))
  console.assert(1 === 2, 'not equal')
  setTimeout(() => { throw new RangeError('thrown later') }, 0)
  Promise.reject('no one catches this')
  setTimeout(() => fetch('/__console-done'), 300)
</script>""")


@pytest.mark.parametrize("kind", KINDS)
def test_console_messages_reach_standard_error_only_in_a_development_build(
        kind, start_shell, page_server, settings, xwindows):
    page_server.add("/", CONSOLE_PAGE)
    shell = start_shell(binary=binary_of(settings, kind))
    page_server.wait_for("/__console-done", START_TIMEOUT)
    if kind == "release":
        time.sleep(SETTLE_SECONDS)
        assert "console." not in shell.program.stderr()
        return
    at = re.escape(settings.page_url) + r":\d+:\d+"
    expected = [
        rf"console\.log {at}: plain 1 {{\"a\":\[2\]}}\n",
        rf"console\.warn {at}: two\n  lines\n",
        rf"console\.error {at}: TypeError: bad thing\n",
        rf"console\.error {at}: Assertion failed: not equal\n",
        rf"console\.error {at}: Uncaught RangeError: thrown later\n",
        r"console\.error: Unhandled promise rejection: no one catches this\n",
    ]
    wait_until(lambda: all(re.search(line, shell.program.stderr()) for line in expected),
               what="every console line on standard error")
    # The line numbers are the page's own.
    assert re.search(re.escape(settings.page_url) + r":2:\d+: plain", shell.program.stderr())


def web_processes(shell):
    """The inspector runs in a web process of its own, beside the page's."""
    return [pid for pid in process_tree(shell.program.pid)
            if Path(f"/proc/{pid}/comm").read_text().strip() == "WebKitWebProces"]


@pytest.mark.parametrize("kind", KINDS)
def test_ctrl_shift_i_opens_the_inspector_only_in_a_development_build(
        kind, start_shell, page_server, settings, xvfb, window_manager, xwindows):
    page_server.add("/", page("inspect me"))
    shell = start_shell(binary=binary_of(settings, kind))
    assert len(web_processes(shell)) == 1
    x_tool(xvfb, "xdotool", "windowactivate", "--sync", str(shell.window))
    x_tool(xvfb, "xdotool", "key", "ctrl+shift+i")
    if kind == "development":
        wait_until(lambda: len(web_processes(shell)) == 2, what="the inspector's web process")
    else:
        time.sleep(SETTLE_SECONDS)
        assert len(web_processes(shell)) == 1


@pytest.mark.parametrize("kind", KINDS)
def test_f5_and_ctrl_r_reload_only_in_a_development_build(
        kind, start_shell, page_server, settings, xvfb, window_manager):
    page_server.add("/", page("reload me"))
    shell = start_shell(binary=binary_of(settings, kind))
    for count, key in enumerate(["F5", "ctrl+r", "ctrl+shift+r"], start=2):
        x_tool(xvfb, "xdotool", "windowactivate", "--sync", str(shell.window))
        x_tool(xvfb, "xdotool", "key", key)
        if kind == "development":
            page_server.wait_loaded("/", START_TIMEOUT, count=count)
    if kind == "release":
        time.sleep(SETTLE_SECONDS)
        assert len(page_server.requests_for("/")) == 1


def elements(driver, element_id):
    """The page's elements of that id; none while a navigation unloads the
    page under the query (WebDriver then answers that its callback was not
    called before the unload event)."""
    try:
        return driver.find_elements(By.ID, element_id)
    except NoSuchFrameException:
        return []


def test_a_development_build_waits_for_its_server_and_then_loads_the_page(automation, settings):
    session = automation(binary=settings.development_binary)
    driver = session.driver
    # The server is not up: the shell's own page names the address.
    wait_until(lambda: elements(driver, "uri"), what="the waiting page")
    assert driver.find_element(By.ID, "uri").text == settings.page_url
    server = PageServer(settings.page_port)
    try:
        server.add("/", page("<p id='up'>the server is up</p>"))
        server.wait_loaded("/", START_TIMEOUT)
        wait_until(lambda: elements(driver, "up"), what="the page")
        assert driver.current_url == settings.page_url
    finally:
        server.stop()


def test_a_release_build_shows_the_engines_error_page_and_does_not_retry(automation, settings):
    session = automation()
    driver = session.driver
    wait_until(lambda: "Could not connect" in driver.page_source, what="the engine's error page")
    server = PageServer(settings.page_port)
    try:
        server.add("/", page("up"))
        time.sleep(SETTLE_SECONDS)
        assert server.requests_for("/") == []
        assert driver.find_elements(By.ID, "uri") == []
    finally:
        server.stop()


@pytest.mark.parametrize("kind", KINDS)
def test_only_a_release_build_checks_for_updates(kind, start_shell, page_server, release_server, settings, sandbox,
                                                  xwindows):
    appimage = install_stand_in(sandbox.root / "Ostrel.AppImage")
    before = appimage.read_bytes()
    publish(release_server, settings.release, program_bytes("1.28.0"), "1.28.0")
    page_server.add("/", page("updates"))
    shell = start_shell(env=environment(settings.release, appimage), binary=binary_of(settings, kind))
    if kind == "release":
        release_server.wait_for(MANIFEST_PATH, START_TIMEOUT)
    else:
        time.sleep(3 * SETTLE_SECONDS)
        assert release_server.requests == []
        assert appimage.read_bytes() == before
    xwindows.request_close(shell.window)
    assert shell.program.wait(EXIT_TIMEOUT) == 0
