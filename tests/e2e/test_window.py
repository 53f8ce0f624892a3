"""The main window as the X server sees it: size, limits and closing."""
import pytest

from conftest import EXIT_TIMEOUT, START_TIMEOUT
from support.pages import page
from support.processes import program_output
from support.xwindows import x_tool


def size(info):
    return (info.width, info.height)


def test_window_opens_at_1920_by_1080_with_minimum_1024_by_600(start_shell, page_server, xwindows):
    page_server.add("/", page("size"))
    shell = start_shell()
    info = xwindows.wait_for_size(shell.window, lambda i: size(i) == (1920, 1080), START_TIMEOUT)
    assert size(info) == (1920, 1080)
    assert (info.min_width, info.min_height) == (1024, 600)


def test_window_manager_cannot_shrink_window_below_minimum(window_manager, start_shell, page_server,
                                                          xvfb, xwindows):
    page_server.add("/", page("resize"))
    shell = start_shell()
    xwindows.wait_for_size(shell.window, lambda i: size(i) == (1920, 1080), START_TIMEOUT)
    # A size above the minimum is taken as asked, so resizing does work here.
    x_tool(xvfb, "xdotool", "windowsize", str(shell.window), "1300", "700")
    assert size(xwindows.wait_for_size(shell.window, lambda i: size(i) == (1300, 700), START_TIMEOUT)) == (1300, 700)
    x_tool(xvfb, "xdotool", "windowsize", str(shell.window), "800", "500")
    info = xwindows.wait_for_size(shell.window, lambda i: size(i) != (1300, 700), START_TIMEOUT)
    assert size(info) == (1024, 600)


@pytest.mark.parametrize("how", ["WM_DELETE_WINDOW message", "window manager close"])
def test_closing_the_window_ends_the_process_with_status_0(how, request, start_shell, page_server,
                                                           xvfb, xwindows):
    if how == "window manager close":
        request.getfixturevalue("window_manager")
    page_server.add("/", page("close me"))
    shell = start_shell()
    if how == "window manager close":
        x_tool(xvfb, "wmctrl", "-i", "-c", hex(shell.window))
    else:
        xwindows.request_close(shell.window)
    assert shell.program.wait(EXIT_TIMEOUT) == 0


def test_close_requests_in_quick_succession_end_the_process_once_with_status_0(start_shell, page_server,
                                                                              windows):
    # Both requests are queued before the loop handles the first; the second
    # must find the window already gone, not a destroyed widget.
    page_server.add("/", page("close me twice"))
    shell = start_shell()
    for _ in range(3):
        windows.request_close(shell.window)
    assert shell.program.wait(EXIT_TIMEOUT) == 0
    assert program_output(shell.program)[1] == ""
