"""Helpers for the window and web view command tests: a page with the bridge
probe, command calls from the page, and the X server's own view of the
window (python-xlib)."""
from __future__ import annotations

from dataclasses import dataclass

from Xlib import Xatom

from .bridge import bridge_page, js, run
from .xwindows import XWindows

START_TIMEOUT = 30


def call(driver, command: str, args: dict | None = None) -> dict:
    """{"ok": value} or {"err": message} of one command sent by the page."""
    return run(driver, f"return await probe.settle(__SHELL_INTERNALS__.invoke({js(command)}, {js(args or {})}))")


def window_call(driver, command: str, args: dict | None = None) -> dict:
    return call(driver, "plugin:window|" + command, args)


@dataclass
class Shell:
    driver: object
    pid: int
    window: int  # X id of the client window


def open_shell(automation, page_server, settings, xwindows: XWindows, body: str = "", head: str = "") -> Shell:
    page_server.add("/", bridge_page(body, head=head, title="window commands"))
    session = automation()
    session.driver.get(settings.page_url)
    window = xwindows.wait_for_window({session.shell_pid}, START_TIMEOUT)
    return Shell(session.driver, session.shell_pid, window.id)


@dataclass(frozen=True)
class Geometry:
    x: int
    y: int
    width: int
    height: int


def client_geometry(xwindows: XWindows, window_id: int) -> Geometry:
    """The client window's size and its origin on the root window."""
    window = xwindows.connection.create_resource_object("window", window_id)
    geometry = window.get_geometry()
    origin = window.translate_coords(xwindows.root, 0, 0)
    # translate_coords answers the root's origin in the window's coordinates.
    return Geometry(-origin.x, -origin.y, geometry.width, geometry.height)


def frame_geometry(xwindows: XWindows, window_id: int) -> Geometry:
    """The outermost ancestor below the root: the window manager's frame (or
    the client itself when nothing reparented it)."""
    window = xwindows.connection.create_resource_object("window", window_id)
    while True:
        parent = window.query_tree().parent
        if parent.id == xwindows.root.id:
            break
        window = parent
    g = window.get_geometry()
    return Geometry(g.x, g.y, g.width + 2 * g.border_width, g.height + 2 * g.border_width)


# The window manager's state atoms of a maximised window.
MAXIMIZED = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}


def net_wm_state(xwindows: XWindows, window_id: int) -> set[str]:
    connection = xwindows.connection
    window = connection.create_resource_object("window", window_id)
    prop = window.get_full_property(connection.intern_atom("_NET_WM_STATE"), Xatom.ATOM)
    return {connection.get_atom_name(atom) for atom in (prop.value if prop else [])}


def wm_name(xwindows: XWindows, window_id: int) -> str:
    connection = xwindows.connection
    window = connection.create_resource_object("window", window_id)
    prop = window.get_full_property(connection.intern_atom("_NET_WM_NAME"),
                                    connection.intern_atom("UTF8_STRING"))
    return prop.value.decode() if prop else window.get_wm_name()
