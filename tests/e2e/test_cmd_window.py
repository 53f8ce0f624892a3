"""The window group from the page: the target-window rule, argument failures,
geometry against what the X server reports, monitors, and maximising by
command and by a double click on a drag region."""
import time

import pytest

from conftest import START_TIMEOUT
from support.bridge import wait_until
from support.window_commands import (MAXIMIZED, call, client_geometry, frame_geometry, net_wm_state, open_shell,
                                     window_call, wm_name)
from support.xserver import SCREEN
from support.xwindows import x_tool

SCREEN_W, SCREEN_H = (int(v) for v in SCREEN.split("x")[:2])


@pytest.fixture
def shell(automation, page_server, settings, xwindows):
    return open_shell(automation, page_server, settings, xwindows)


def test_title_follows_the_label_rule(shell, xwindows):
    title = wm_name(xwindows, shell.window)
    assert title == "Ostrel"
    for args in ({}, {"label": None}, {"label": ""}, {"label": "main"}):
        assert window_call(shell.driver, "title", args) == {"ok": title}, args
    assert window_call(shell.driver, "title", {"label": "settings"}) == {"err": "window not found"}
    assert window_call(shell.driver, "is_visible", {"label": "Main"}) == {"err": "window not found"}


def test_argument_failures_name_the_argument_and_command(shell):
    assert window_call(shell.driver, "monitor_from_point", {"y": 10}) == {
        "err": "invalid args `x` for command `monitor_from_point`: "
               "command monitor_from_point missing required key x"}
    answer = window_call(shell.driver, "title", {"label": 3})
    assert answer["err"].startswith("invalid args `label` for command `title`: ")


def test_lists_of_windows_and_webviews(shell):
    assert window_call(shell.driver, "get_all_windows") == {"ok": ["main"]}
    assert call(shell.driver, "plugin:webview|get_all_webviews") == {
        "ok": [{"window_label": "main", "label": "main"}]}


def test_state_of_a_plain_window(window_manager, shell):
    expected = {
        "is_visible": True, "is_decorated": True, "is_resizable": True, "is_closable": True,
        "is_enabled": True, "is_maximizable": True, "is_minimizable": True,
        "is_fullscreen": False, "is_minimized": False, "is_maximized": False, "is_always_on_top": False,
        "scale_factor": 1, "theme": "light",
    }
    answers = {command: window_call(shell.driver, command) for command in expected}
    assert answers == {command: {"ok": value} for command, value in expected.items()}
    # openbox gives the new window the focus once it is mapped.
    assert wait_until(lambda: window_call(shell.driver, "is_focused") == {"ok": True}, START_TIMEOUT, "focus")


def test_sizes_and_positions_match_the_x_server(window_manager, shell, xvfb, xwindows):
    x_tool(xvfb, "xdotool", "windowsize", str(shell.window), "1300", "700")
    x_tool(xvfb, "xdotool", "windowmove", str(shell.window), "150", "120")
    wait_until(lambda: client_geometry(xwindows, shell.window).width == 1300, START_TIMEOUT, "resize")

    def compare():
        client = client_geometry(xwindows, shell.window)
        frame = frame_geometry(xwindows, shell.window)
        seen = {c: window_call(shell.driver, c)["ok"]
                for c in ("inner_size", "outer_size", "inner_position", "outer_position")}
        wanted = {
            "inner_size": {"width": client.width, "height": client.height},
            "outer_size": {"width": frame.width, "height": frame.height},
            "inner_position": {"x": client.x, "y": client.y},
            "outer_position": {"x": frame.x, "y": frame.y},
        }
        return (seen, wanted) if seen == wanted else None

    # The window manager settles the frame after the move; poll for agreement.
    try:
        seen, wanted = wait_until(compare, START_TIMEOUT, "window geometry")
    except TimeoutError:
        pytest.fail(f"no agreement: {compare()}")
    # The frame is real: openbox put a title bar above the client.
    assert wanted["inner_position"]["y"] > wanted["outer_position"]["y"]
    assert wanted["outer_size"]["height"] > wanted["inner_size"]["height"]
    assert wanted["inner_size"] == {"width": 1300, "height": 700}


def test_monitors_and_cursor(shell, xvfb):
    monitor = {"name": None, "size": {"width": SCREEN_W, "height": SCREEN_H}, "position": {"x": 0, "y": 0},
               "workArea": {"position": {"x": 0, "y": 0}, "size": {"width": SCREEN_W, "height": SCREEN_H}},
               "scaleFactor": 1}
    available = window_call(shell.driver, "available_monitors")["ok"]
    assert len(available) == 1
    name = available[0]["name"]
    assert name is None or isinstance(name, str)
    monitor["name"] = name
    assert available == [monitor]
    assert window_call(shell.driver, "current_monitor") == {"ok": monitor}
    assert window_call(shell.driver, "primary_monitor")["ok"] in (monitor, None)
    assert window_call(shell.driver, "monitor_from_point", {"x": 10, "y": SCREEN_H - 1}) == {"ok": monitor}
    assert window_call(shell.driver, "monitor_from_point", {"x": SCREEN_W + 5, "y": 0}) == {"ok": None}
    assert window_call(shell.driver, "monitor_from_point", {"x": -1.5, "y": 3}) == {"ok": None}

    x_tool(xvfb, "xdotool", "mousemove", "123", "45")
    assert window_call(shell.driver, "cursor_position") == {"ok": {"x": 123, "y": 45}}


def wait_for_maximized(xwindows, window, wanted: bool):
    return wait_until(lambda: (MAXIMIZED <= net_wm_state(xwindows, window)) == wanted or None, START_TIMEOUT,
                      f"maximised={wanted}")


def test_toggle_maximize_maximizes_and_restores(window_manager, shell, xwindows):
    assert not MAXIMIZED & net_wm_state(xwindows, shell.window)
    assert window_call(shell.driver, "internal_toggle_maximize") == {"ok": None}
    wait_for_maximized(xwindows, shell.window, True)
    wait_until(lambda: window_call(shell.driver, "is_maximized") == {"ok": True}, START_TIMEOUT, "is_maximized")

    assert window_call(shell.driver, "internal_toggle_maximize", {"label": ""}) == {"ok": None}
    wait_for_maximized(xwindows, shell.window, False)
    wait_until(lambda: window_call(shell.driver, "is_maximized") == {"ok": False}, START_TIMEOUT, "restored")
    assert window_call(shell.driver, "internal_toggle_maximize", {"label": "nowhere"}) == {
        "err": "window not found"}


DRAG_PAGE = ("<div id='bar' data-shell-drag-region style='position:fixed;left:0;top:0;"
             "width:100%;height:60px;background:#ccd'>title bar</div>")


def test_double_click_on_a_drag_region_toggles_maximisation(window_manager, automation, page_server,
                                                            settings, xvfb, xwindows):
    shell = open_shell(automation, page_server, settings, xwindows, body=DRAG_PAGE)
    window = str(shell.window)
    for wanted in (True, False):
        time.sleep(1)  # apart from earlier clicks, so these two make a double click of their own
        x_tool(xvfb, "xdotool", "mousemove", "--window", window, "300", "30",
               "click", "--repeat", "2", "--delay", "60", "1")
        wait_for_maximized(xwindows, shell.window, wanted)


@pytest.mark.parametrize("theme_name, theme", [("Adwaita-dark", "dark"), ("HighContrast", "light")])
def test_theme_follows_the_gtk_theme_name(theme_name, theme, automation, page_server, settings, sandbox,
                                          xwindows):
    # Without an XSETTINGS manager GTK reads its settings from settings.ini.
    gtk_dir = sandbox.config / "gtk-3.0"
    gtk_dir.mkdir()
    (gtk_dir / "settings.ini").write_text(f"[Settings]\ngtk-theme-name={theme_name}\n")
    shell = open_shell(automation, page_server, settings, xwindows)
    assert window_call(shell.driver, "theme") == {"ok": theme}
