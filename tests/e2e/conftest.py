"""Fixtures of the end-to-end tests.

Every test gets its own HOME, XDG_* and TMPDIR under pytest's tmp_path, its
own display (an Xvfb, or with OSTREL_E2E_DISPLAY=wayland a headless sway),
the loopback page server on the port compiled into the e2e build, and
factories that start the program directly or through WebKitWebDriver. The
run shares one session bus. Everything a fixture starts is killed in its
teardown.
"""
from __future__ import annotations

import os
import ssl
import time
from dataclasses import dataclass
from pathlib import Path

import pytest
from selenium import webdriver
from selenium.webdriver.remote.remote_connection import RemoteConnection

from support import settings as settings_file
from support.bus import SessionBus
from support.pages import PageServer
from support.sandbox import Sandbox
from support.processes import Program, children_named, free_port, kill_tree, wait_for_port
from support.sway import Sway
from support.xserver import Openbox, Xvfb
from support.xwindows import XKeyboard, XWindows

START_TIMEOUT = 30  # seconds for a window to appear or a page to load
EXIT_TIMEOUT = 15   # seconds for the program to end once asked to

# No WebDriver call may wait forever.
RemoteConnection.set_timeout(60)

# The display the program runs on: "x11" (Xvfb) or "wayland" (sway).
DISPLAY_KIND = os.environ.get("OSTREL_E2E_DISPLAY", "x11")
WAYLAND = DISPLAY_KIND == "wayland"
# Why the fixtures of the X server cannot serve a test under Wayland.
X11_ONLY = ("drives or reads the window through the X server (Xlib, xdotool, wmctrl); a Wayland "
            "compositor gives no client that control, and no Debian tool gives sway a virtual pointer")


@pytest.fixture(scope="session")
def settings() -> settings_file.Settings:
    try:
        return settings_file.load()
    except FileNotFoundError as e:
        pytest.exit(f"{e.filename} is missing: run the tests through tests/e2e/run.sh", 2)


@pytest.fixture(scope="session")
def session_bus(tmp_path_factory):
    bus = SessionBus(tmp_path_factory.mktemp("session-bus"), tmp_path_factory.mktemp("session-bus-logs"))
    yield bus.address
    bus.stop()


@pytest.fixture
def sandbox(tmp_path: Path, session_bus: str):
    box = Sandbox.create(tmp_path, bus=session_bus)
    yield box
    box.remove_runtime()


@pytest.fixture
def xvfb(sandbox: Sandbox):
    if WAYLAND:
        pytest.skip(f"X11 only: {X11_ONLY}")
    server = Xvfb(sandbox.logs)
    yield server.display
    server.stop()


@pytest.fixture
def window_manager(xvfb: str, sandbox: Sandbox):
    """openbox on the test's display, for tests that need a managed window."""
    wm = Openbox(xvfb, sandbox.env(), sandbox.logs)
    yield wm
    wm.stop()


@pytest.fixture
def xwindows(xvfb: str):
    windows = XWindows(xvfb)
    yield windows
    windows.close()


@pytest.fixture
def compositor(sandbox: Sandbox):
    """The test's own headless sway (OSTREL_E2E_DISPLAY=wayland only)."""
    if not WAYLAND:
        pytest.skip("Wayland only: tests/e2e/wayland/run.sh runs it under a headless sway as a normal user")
    sway = Sway(sandbox.root / "sway", sandbox.runtime, sandbox.logs)
    yield sway
    sway.stop()


@pytest.fixture
def display_env(request) -> dict[str, str | None]:
    """The environment that puts the program on the test's display."""
    if WAYLAND:
        sway = request.getfixturevalue("compositor")
        return {"WAYLAND_DISPLAY": sway.display, "GDK_BACKEND": "wayland", "DISPLAY": None}
    return {"DISPLAY": request.getfixturevalue("xvfb"), "WAYLAND_DISPLAY": None}


@pytest.fixture
def windows(request):
    """The program's windows as the display server sees them: the X server's
    view (XWindows) or the compositor's (Sway), with what both can do."""
    return request.getfixturevalue("compositor" if WAYLAND else "xwindows")


@pytest.fixture
def keyboard(request):
    """Keys typed as the user types them, through the display server and so
    through GTK (WebDriver's keys go to the page past GTK): the compositor's
    keyboard (Sway) or xdotool under a window manager (XKeyboard), with
    focus(window) and press(*chords)."""
    if WAYLAND:
        return request.getfixturevalue("compositor").keyboard
    request.getfixturevalue("window_manager")
    return XKeyboard(request.getfixturevalue("xvfb"))


@pytest.fixture
def page_server(settings: settings_file.Settings):
    server = PageServer(settings.page_port)
    yield server
    server.stop()


@pytest.fixture
def release_server(settings: settings_file.Settings):
    """HTTPS server on the release port; the program trusts it when started
    with SSL_CERT_FILE=settings.release.ca_cert."""
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(settings.release.server_cert, settings.release.server_key)
    server = PageServer(settings.release.port, tls)
    yield server
    server.stop()


@pytest.fixture
def launch(settings: settings_file.Settings, sandbox: Sandbox, display_env: dict[str, str | None]):
    """launch(env=..., display=True, args=[...], prefix=[...]) starts the
    program directly, or through `prefix`, a command that execs it (so the
    program keeps the pid it was started with); binary=settings.development_binary
    starts the development build."""
    started: list[Program] = []

    def start(env: dict[str, str | None] | None = None, display: bool = True,
              args: list[str] | None = None, cwd: Path | None = None, binary: Path | None = None,
              prefix: list[str] | None = None) -> Program:
        overrides = dict(display_env) if display else {"DISPLAY": None, "WAYLAND_DISPLAY": None}
        overrides.update(env or {})
        program = Program([*(prefix or []), str(binary or settings.binary), *settings.args, *(args or [])],
                          sandbox.env(**overrides), sandbox.logs, f"shell-{len(started)}",
                          cwd=cwd or sandbox.tmp)
        started.append(program)
        return program

    yield start
    for program in started:
        program.stop()


@dataclass
class Started:
    program: Program
    window: int  # id of the main window: X's, or sway's container id


@pytest.fixture
def start_shell(launch, page_server: PageServer, windows):
    """start_shell(**launch_args): launch, then wait for the window and for the
    page at / to fire its load event (the count-th time, for restarts)."""
    def start(load_count: int = 1, **kwargs) -> Started:
        program = launch(**kwargs)
        window = windows.wait_for_window({program.pid}, START_TIMEOUT)
        page_server.wait_loaded("/", START_TIMEOUT, count=load_count)
        return Started(program, window.id)
    return start


def read_key_file(key_file: Path) -> str:
    """The invoke key that the test harness's program, started with
    OSTREL_TEST_INVOKE_KEY_FILE naming `key_file`, wrote there. Only that
    program hands it over; no page can read it."""
    deadline = time.monotonic() + START_TIMEOUT
    while not key_file.exists():
        if time.monotonic() > deadline:
            raise TimeoutError(f"{key_file} was not written: is the program the test harness's?")
        time.sleep(0.05)
    return key_file.read_text()


@dataclass
class Automation:
    driver: webdriver.Remote
    shell_pid: int
    key_file: Path  # where the test harness's program writes its invoke key

    def invoke_key(self) -> str:
        """The invoke key of this session's program, for requests made by hand."""
        return read_key_file(self.key_file)


@pytest.fixture
def automation(settings: settings_file.Settings, sandbox: Sandbox, display_env: dict[str, str | None]):
    """automation(env=...) starts the program through WebKitWebDriver
    (binary=settings.development_binary: the development build)."""
    sessions: list[tuple[Program, webdriver.Remote | None]] = []

    def start(env: dict[str, str | None] | None = None, binary: Path | None = None) -> Automation:
        program = binary or settings.binary
        port = free_port()
        key_file = sandbox.root / f"invoke-key-{len(sessions)}"
        overrides = {**display_env, "SHELL_WEBVIEW_AUTOMATION": "true",
                     "OSTREL_TEST_INVOKE_KEY_FILE": str(key_file)}
        overrides.update(env or {})
        driver_program = Program(["WebKitWebDriver", f"--port={port}", "--host=127.0.0.1"],
                                 sandbox.env(**overrides), sandbox.logs, f"webdriver-{len(sessions)}",
                                 cwd=sandbox.tmp)
        sessions.append((driver_program, None))
        wait_for_port(port, START_TIMEOUT)
        options = webdriver.WebKitGTKOptions()
        options.binary_location = str(program)
        for arg in settings.args:
            options.add_argument(arg)
        options.set_capability("browserName", settings.browser_name)
        driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{port}", options=options)
        sessions[-1] = (driver_program, driver)
        driver.set_page_load_timeout(START_TIMEOUT)
        driver.set_script_timeout(START_TIMEOUT)
        shells = children_named(driver_program.pid, program.name)
        assert len(shells) == 1, f"expected one {program.name} under the driver, got {shells}"
        return Automation(driver, shells[0], key_file)

    yield start
    for driver_program, driver in sessions:
        if driver is not None:
            shells = children_named(driver_program.pid, settings.binary.name)
            try:
                driver.quit()
            except Exception:
                pass
            for pid in shells:
                kill_tree(pid)
        driver_program.stop()
