"""The webview group from the page: the list, the label rule, the web view's
place and size against the window's, and the granted command it lacks."""
import pytest

from conftest import START_TIMEOUT
from support.bridge import wait_until
from support.window_commands import call, client_geometry, open_shell, window_call
from support.xwindows import x_tool


@pytest.fixture
def shell(automation, page_server, settings, xwindows):
    return open_shell(automation, page_server, settings, xwindows)


def webview_call(driver, command, args=None):
    return call(driver, "plugin:webview|" + command, args)


def test_label_rule_and_missing_webview(shell):
    for args in ({}, {"label": None}, {"label": ""}, {"label": "main"}):
        assert webview_call(shell.driver, "webview_position", args) == {"ok": {"x": 0, "y": 0}}, args
    for command in ("webview_position", "webview_size"):
        assert webview_call(shell.driver, command, {"label": "devtools"}) == {"err": "webview not found"}


def test_webview_fills_the_window(window_manager, shell, xvfb, xwindows):
    x_tool(xvfb, "xdotool", "windowsize", str(shell.window), "1111", "666")

    def sizes():
        client = client_geometry(xwindows, shell.window)
        inner = window_call(shell.driver, "inner_size")["ok"]
        webview = webview_call(shell.driver, "webview_size")["ok"]
        wanted = {"width": client.width, "height": client.height}
        return (inner, webview) if inner == webview == wanted == {"width": 1111, "height": 666} else None

    try:
        wait_until(sizes, START_TIMEOUT, "web view at the window's size")
    except TimeoutError:
        pytest.fail(f"sizes differ: {window_call(shell.driver, 'inner_size')} "
                    f"{webview_call(shell.driver, 'webview_size')}")
    # The page sees the same size.
    assert shell.driver.execute_script("return [innerWidth, innerHeight]") == [1111, 666]


def test_devtools_toggle_is_granted_but_not_a_command(shell):
    assert webview_call(shell.driver, "internal_toggle_devtools") == {
        "err": "Command internal_toggle_devtools not found"}
    # Not granted at all: refused before the group is asked.
    answer = webview_call(shell.driver, "set_webview_zoom", {"value": 2})
    assert answer == {"err": "Command plugin:webview|set_webview_zoom not allowed by ACL"}
