"""The AppImages where they count: fresh minimal Debian 12 roots that have a
display server and nothing of GTK, WebKitGTK, GLib or the program's
libraries, and one whose host has WebKitGTK and GTK of its own. In each the
AppImage runs as a normal user, from a directory with spaces in its name,
through FUSE and extracted (APPIMAGE_EXTRACT_AND_RUN=1): it shows the page,
answers through the bridge, reaches an HTTPS server through WebKit with the
root's own certificate authorities, prints nothing, leaves no mount, and
every process maps the libraries it carries rather than the host's. In the
X11 root it also updates itself from 1.27.1 to 1.28.0.

The roots are made once per run (roots.py); OSTREL_APPIMAGE_ROOTS names a
directory that keeps them for the next run. Needs root and mmdebstrap."""
from __future__ import annotations

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
from dataclasses import dataclass
from pathlib import Path

import pytest

from reporting import PAGE_COLOUR, PROBE_PATH, REPORT_PATH, SOURCE_DIR, publish_release, reporting_page
from roots import HOME, RUNTIME_DIR, UID, Root, Session, host_packages
from support.processes import PORTAL_WARNING, children_named, process_tree, program_output
from support.updates import MANIFEST_PATH
from support.xwindows import XWindows

pytestmark = pytest.mark.skipif(os.geteuid() != 0 or shutil.which("mmdebstrap") is None,
                                reason="fresh roots need root and mmdebstrap")

APPIMAGES = {version: Path(path) for version, path in
             json.loads(Path(os.environ["OSTREL_APPIMAGES"]).read_text()).items()}
CURRENT, NEXT = sorted(APPIMAGES, key=lambda v: tuple(int(p) for p in v.split(".")))
TIMEOUT = 90  # seconds: a first start reads the whole image from FUSE, on two busy cores

HOST = host_packages(SOURCE_DIR / "packaging" / "appimage" / "libraries.txt")
BASE = ["fonts-dejavu-core", "ca-certificates", "fuse3", *HOST]
# A desktop whose WebKitGTK runs its web processes in bubblewrap's sandbox
# also has a session bus and the accessibility bus behind it (at-spi2-core);
# the sandboxed web process asks for both and warns where either is missing.
# The bare roots have neither (and the shell no sandbox there: no bubblewrap).
SESSION_BUS = ["dbus-daemon", "dbus-bin", "at-spi2-core"]
SESSION_BUS_ROOTS = {"host-webkit"}
ROOT_PACKAGES = {
    "x11": ["xvfb", *BASE],
    "wayland": ["sway", "grim", *BASE],
    "host-webkit": ["sway", "grim", *BASE, *SESSION_BUS, "libwebkit2gtk-4.1-0", "libgtk-3-0"],
}
# What none of the bare roots may have: the AppImage must bring it.
CARRIED_PACKAGES = {"libgtk-3-0", "libwebkit2gtk-4.1-0", "libjavascriptcoregtk-4.1-0", "libsoup-3.0-0",
                    "libcurl4", "libarchive13", "libsodium23", "libfmt9"}

# Where the user keeps the AppImage, where they start it from, and their TMPDIR.
APPLICATIONS = f"{HOME}/My Apps"
DOCUMENTS = f"{HOME}/My Documents"
USER_TMP = "/tmp/my tmp"
# The module caches the program writes name the AppDir quoted.
ODD_TMP = '/tmp/the "odd" tmp'


@pytest.fixture(scope="session")
def roots(settings):
    keep = os.environ.get("OSTREL_APPIMAGE_ROOTS")
    base = Path(keep) if keep else Path(tempfile.mkdtemp(prefix="ostrel-roots-", dir="/var/tmp"))
    base.mkdir(parents=True, exist_ok=True)
    made: dict[str, Root] = {}
    failures: list[BaseException] = []

    def make(name: str) -> None:
        path = base / name
        stamp = base / f"{name}.packages"
        wanted = "\n".join(ROOT_PACKAGES[name])
        try:
            if not (stamp.exists() and stamp.read_text() == wanted and path.is_dir()):
                shutil.rmtree(path, ignore_errors=True)
                stamp.unlink(missing_ok=True)
                Root.build(path, ROOT_PACKAGES[name], settings.release.ca_cert, base / f"{name}.log")
                stamp.write_text(wanted)
            made[name] = Root(path)
        except BaseException as e:  # noqa: BLE001 - reported below
            failures.append(e)

    started = time.monotonic()
    threads = [threading.Thread(target=make, args=(name,)) for name in ROOT_PACKAGES]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if failures:
        raise failures[0]
    print(f"\nfresh roots ready in {time.monotonic() - started:.0f} s")
    installed = {name: root.packages() for name, root in made.items()}
    assert not installed["x11"] & (CARRIED_PACKAGES | {"libglib2.0-0", "libcairo2", "libpango-1.0-0"})
    # sway brings GLib, cairo and pango of its own.
    assert {"libglib2.0-0", "libcairo2", "libpango-1.0-0"} <= installed["wayland"]
    assert not installed["wayland"] & CARRIED_PACKAGES
    assert {"libwebkit2gtk-4.1-0", "libgtk-3-0"} <= installed["host-webkit"]
    yield made
    if not keep:
        shutil.rmtree(base, ignore_errors=True)


def carried_sonames(appimage: Path) -> set[str]:
    """The file names under usr/lib of the AppImage's image, read with unsquashfs."""
    offset = subprocess.run([str(appimage), "--appimage-offset"], capture_output=True, text=True,
                            check=True).stdout.strip()
    listing = subprocess.run([shutil.which("unsquashfs", path="/usr/sbin:/usr/bin:/sbin:/bin"), "-o", offset,
                              "-lc", str(appimage)], capture_output=True, text=True, check=True).stdout
    return {line.rsplit("/", 1)[1] for line in listing.splitlines()
            if re.fullmatch(r"squashfs-root/usr/lib/[^/]+\.so[.0-9]*", line)}


@pytest.fixture(scope="session")
def carried() -> set[str]:
    return carried_sonames(APPIMAGES[CURRENT])


def stem(name: str) -> str:
    return name.split(".so", 1)[0]


class Screen:
    """A display server in the session, and what the test does with it."""
    env: dict[str, str]

    def screenshot(self) -> tuple[int, int, bytes]:
        raise NotImplementedError

    def close(self, pid: int) -> None:
        raise NotImplementedError

    def stop(self) -> None:
        raise NotImplementedError


def read_ppm(data: bytes) -> tuple[int, int, bytes]:
    fields = data.split(maxsplit=4)
    if fields[0] != b"P6" or fields[3] != b"255":
        raise AssertionError(f"not an 8-bit PPM image: {data[:20]!r}")
    return int(fields[1]), int(fields[2]), fields[4]


def free_display() -> int:
    """A display number that nothing on this machine uses: the X server in
    the root listens on an abstract socket, which this machine shares with
    the root (the network is the same), and clients here look for a socket
    file here first."""
    used = Path("/proc/net/unix").read_text()
    for number in range(300 + os.getpid() % 300, 1000):
        if f"@/tmp/.X11-unix/X{number}\n" not in used and not os.path.exists(f"/tmp/.X11-unix/X{number}"):
            return number
    raise RuntimeError("no free X display number")


class XvfbScreen(Screen):
    def __init__(self, session: Session):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            session.user_argv(["Xvfb", f":{free_display()}", "-displayfd", str(write), "-screen", "0",
                               "1920x1080x24", "-nolisten", "tcp"]),
            pass_fds=(write,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start in the root")
        self.display = f":{number}"
        self.env = {"DISPLAY": self.display}
        self.windows = XWindows(self.display)

    def screenshot(self):
        data = subprocess.run(["import", "-display", self.display, "-window", "root", "-depth", "8", "ppm:-"], check=True,
                              capture_output=True, timeout=60).stdout
        return read_ppm(data)

    def close(self, pid):
        window = self.windows.wait_for_window({pid}, TIMEOUT)
        self.windows.request_close(window.id)

    def stop(self):
        self.windows.close()
        self.process.kill()
        self.process.wait(timeout=30)


class SwayScreen(Screen):
    def __init__(self, session: Session, logs: Path):
        self.session = session
        config = session.path(f"{HOME}/sway.config")
        config.write_text("output HEADLESS-1 resolution 1920x1080\n")
        os.chown(config, UID, UID)
        self.process = subprocess.Popen(
            session.user_argv(["sway", "-c", f"{HOME}/sway.config"],
                              {"WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
                               "WLR_RENDERER": "pixman"}),
            stdin=subprocess.DEVNULL, stdout=open(logs / "sway.log", "wb"), stderr=subprocess.STDOUT)
        runtime = session.path(RUNTIME_DIR)
        deadline = time.monotonic() + TIMEOUT
        while True:
            sockets = sorted(p.name for p in runtime.glob("sway-ipc.*.sock"))
            displays = sorted(p.name for p in runtime.glob("wayland-*") if not p.name.endswith(".lock"))
            if sockets and displays:
                break
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"sway did not start in the root: {(logs / 'sway.log').read_text()}")
            time.sleep(0.1)
        self.ipc = f"{RUNTIME_DIR}/{sockets[0]}"
        self.env = {"WAYLAND_DISPLAY": displays[0], "GDK_BACKEND": "wayland"}

    def screenshot(self):
        result = subprocess.run(self.session.user_argv(["grim", "-t", "ppm", "-"], self.env), check=True,
                                capture_output=True, timeout=60)
        return read_ppm(result.stdout)

    def close(self, pid):
        result = self.session.run(["swaymsg", "-s", self.ipc, f"[pid={pid}] kill"])
        assert result.returncode == 0, result.stderr

    def stop(self):
        self.process.kill()
        self.process.wait(timeout=30)


@pytest.fixture
def root_session(roots, sandbox):
    """root_session(name, display): a session in that root with the
    AppImages in the user's Applications folder and a display server."""
    opened: list[tuple[Session, Screen]] = []

    def open_session(name: str, display: str) -> tuple[Session, Screen]:
        root = roots[name]
        session = Session(root)
        session.bus = session.start_session_bus() if name in SESSION_BUS_ROOTS else {}
        for path in (APPLICATIONS, DOCUMENTS, f"{HOME}/.local", f"{HOME}/.cache", f"{HOME}/.config"):
            shutil.rmtree(session.path(path), ignore_errors=True)
        for directory in (APPLICATIONS, DOCUMENTS, USER_TMP):
            session.path(directory).mkdir(parents=True)
            os.chown(session.path(directory), UID, UID)
        screen = XvfbScreen(session) if display == "x11" else SwayScreen(session, sandbox.logs)
        opened.append((session, screen))
        return session, screen

    yield open_session
    for session, screen in opened:
        try:
            screen.stop()
        finally:
            session.close()


def install(session: Session, version: str, name: str = "Ostrel.AppImage") -> str:
    """The AppImage where the user keeps it; its path in the root."""
    path = f"{APPLICATIONS}/{name}"
    shutil.copyfile(APPIMAGES[version], session.path(path))
    os.chown(session.path(path), UID, UID)
    session.path(path).chmod(0o755)
    return path


@dataclass
class Run:
    process: subprocess.Popen
    stdout: Path
    stderr: Path
    shell: int
    answers: dict

    def processes(self) -> dict[str, int]:
        """The program's UI, web and network processes by name."""
        names = {"ostrel-desktop": "ui", "WebKitWebProces": "web", "WebKitNetworkPr": "network"}
        found = {}
        for pid in process_tree(self.process.pid):
            try:
                comm = Path(f"/proc/{pid}/comm").read_text().strip()
            except OSError:
                continue
            if comm in names:
                found[names[comm]] = pid
        return found


def start(session: Session, screen: Screen, appimage: str, page_server, sandbox, env=None, count=1) -> Run:
    logs = sandbox.logs
    logs.mkdir(parents=True, exist_ok=True)
    stdout, stderr = logs / f"appimage-{count}.stdout", logs / f"appimage-{count}.stderr"
    variables = {**session.bus, **screen.env, "TMPDIR": USER_TMP, "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
                 **(env or {})}
    with open(stdout, "wb") as out, open(stderr, "wb") as err:
        process = subprocess.Popen(session.user_argv([appimage], variables, cwd=DOCUMENTS), stdout=out, stderr=err,
                                   stdin=subprocess.DEVNULL, start_new_session=True)
    try:
        page_server.wait_loaded("/", TIMEOUT, count=count)
        answers = json.loads(page_server.wait_for(REPORT_PATH, TIMEOUT, count=count).body)
    except TimeoutError:
        process.kill()
        raise AssertionError(f"no page from {appimage}: {stderr.read_text(errors='replace')}") from None
    shells = children_named(process.pid, "ostrel-desktop")
    assert len(shells) == 1, f"expected the program under the runtime, got {shells}"
    return Run(process, stdout, stderr, shells[0], answers)


def output(run: Run) -> tuple[str, str]:
    """What the AppImage printed, less the one line that WebKit's sandboxed
    web process writes where no xdg-desktop-portal runs (every desktop has
    one; the roots do not)."""
    return run.stdout.read_text(), PORTAL_WARNING.sub("", run.stderr.read_text())


def close(run: Run, screen: Screen) -> int:
    screen.close(run.shell)
    try:
        return run.process.wait(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(run.process.pid, signal.SIGKILL)
        raise AssertionError("the AppImage did not end when its window was closed") from None


def mapped_files(pid: int) -> set[str]:
    lines = Path(f"/proc/{pid}/maps").read_text().splitlines()
    return {line.split(None, 5)[5] for line in lines if len(line.split(None, 5)) == 6 and "/" in line}


def appdir_of(run: Run) -> str:
    exe = os.readlink(f"/proc/{run.shell}/exe")
    return exe.rsplit("/usr/bin/", 1)[0]


def check_carried_libraries(run: Run, carried: set[str]) -> dict[str, list[str]]:
    """Every process maps WebKitGTK, GTK, GLib and the rest from the AppDir
    and no host copy of anything the AppImage carries; returns, per process,
    what it maps from the host."""
    appdir = appdir_of(run)
    processes = run.processes()
    assert set(processes) == {"ui", "web", "network"}, processes
    carried_stems = {stem(name) for name in carried}
    from_host = {}
    for kind, pid in processes.items():
        assert os.readlink(f"/proc/{pid}/exe").startswith(appdir + "/"), kind
        files = {f for f in mapped_files(pid) if ".so" in f}
        inside = {f.rsplit("/", 1)[1] for f in files if f.startswith(appdir + "/")}
        outside = sorted(f for f in files if not f.startswith(appdir + "/"))
        for library in ("libwebkit2gtk-4.1.so.0", "libjavascriptcoregtk-4.1.so.0", "libglib-2.0.so.0",
                        "libgio-2.0.so.0", "libsoup-3.0.so.0"):
            assert library in inside, f"{kind} maps no carried {library}"
        if kind != "network":
            assert "libgtk-3.so.0" in inside, kind
        foreign = [f for f in outside if stem(f.rsplit("/", 1)[1]) in carried_stems
                   or re.search(r"/(gio/modules|gdk-pixbuf-2.0|gtk-3.0|webkit2gtk-4.1|gstreamer-1.0)/", f)]
        assert foreign == [], f"the {kind} process maps the host's copies of carried files: {foreign}"
        from_host[kind] = outside
    return from_host


def page_colour_share(screen: Screen, keep: Path) -> float:
    """The share of the screen in the page's colour; the screenshot is kept
    in `keep` (a PPM image)."""
    width, height, pixels = screen.screenshot()
    keep.write_bytes(b"P6\n%d %d\n255\n" % (width, height) + pixels)
    colour = bytes(PAGE_COLOUR)
    matching = sum(1 for i in range(0, width * height * 3, 3 * 7) if pixels[i:i + 3] == colour)
    return matching / len(range(0, width * height * 3, 3 * 7))


@pytest.fixture
def probe(release_server):
    """An HTTPS address on the release server that the page fetches through
    WebKit: glib-networking, with the root's certificate authorities."""
    release_server.add(PROBE_PATH, "reached", content_type="text/plain",
                       headers=[("Access-Control-Allow-Origin", "*")])
    return release_server.url(PROBE_PATH)


MODES = {"through FUSE": {}, "APPIMAGE_EXTRACT_AND_RUN=1": {"APPIMAGE_EXTRACT_AND_RUN": "1"}}


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("root, display", [("x11", "x11"), ("wayland", "wayland")])
def test_appimage_shows_the_page_in_a_bare_root(root, display, mode, root_session, page_server, probe, sandbox,
                                                 carried):
    session, screen = root_session(root, display)
    page_server.add("/", reporting_page(probe))
    appimage = install(session, CURRENT)
    run = start(session, screen, appimage, page_server, sandbox, MODES[mode])

    assert run.answers == {"plugin:app|version": {"ok": CURRENT}, "plugin:app|bundle_type": {"ok": "appimage"},
                           "plugin:path|resolve": {"ok": DOCUMENTS}, "probe": {"ok": "reached"}}
    appdir = appdir_of(run)
    assert appdir.startswith(f"{USER_TMP}/.mount_")
    assert [m for m in session.mounts() if ".mount_" in m] == ([] if MODES[mode] else [appdir])
    share = page_colour_share(screen, sandbox.logs / "screen.ppm")
    assert share > 0.3, f"the screen shows {share:.0%} of the page's colour"
    check_carried_libraries(run, carried)

    assert close(run, screen) == 0
    assert output(run) == ("", "")
    assert [m for m in session.mounts() if ".mount_" in m] == []
    assert list(session.path(USER_TMP).iterdir()) == []


def test_appimage_updates_itself_in_a_bare_root(root_session, page_server, release_server, settings, sandbox):
    session, screen = root_session("x11", "x11")
    page_server.add("/", reporting_page())
    publish_release(release_server, settings, sandbox.root / "release", APPIMAGES[NEXT], NEXT)
    appimage = install(session, CURRENT)
    session.path(appimage).chmod(0o750)

    first = start(session, screen, appimage, page_server, sandbox)
    assert first.answers["plugin:app|version"] == {"ok": CURRENT}
    new_release = APPIMAGES[NEXT].read_bytes()
    deadline = time.monotonic() + TIMEOUT
    while session.path(appimage).read_bytes() != new_release:
        assert time.monotonic() < deadline, "the new AppImage is not in place"
        time.sleep(0.2)
    assert first.process.poll() is None  # replaced under the running program
    assert close(first, screen) == 0
    assert output(first) == ("", "")
    assert session.path(appimage).stat().st_mode & 0o7777 == 0o750
    assert sorted(p.name for p in session.path(APPLICATIONS).iterdir()) == ["Ostrel.AppImage"]

    again = start(session, screen, appimage, page_server, sandbox, count=2)
    assert again.answers["plugin:app|version"] == {"ok": NEXT}
    assert close(again, screen) == 0
    assert output(again) == ("", "")
    assert [r.path for r in release_server.requests] == [
        MANIFEST_PATH, f"/releases/{NEXT}/{APPIMAGES[NEXT].name}", MANIFEST_PATH]
    assert [m for m in session.mounts() if ".mount_" in m] == []
    assert list(session.path(USER_TMP).iterdir()) == []


def test_appimage_keeps_to_its_own_libraries_where_the_host_has_webkitgtk(root_session, page_server, probe,
                                                                           sandbox, carried, capsys):
    session, screen = root_session("host-webkit", "wayland")
    session.path(ODD_TMP).mkdir()
    os.chown(session.path(ODD_TMP), UID, UID)
    page_server.add("/", reporting_page(probe))
    run = start(session, screen, install(session, CURRENT), page_server, sandbox, {"TMPDIR": ODD_TMP})
    assert run.answers["probe"] == {"ok": "reached"}
    assert appdir_of(run).startswith(f"{ODD_TMP}/.mount_")
    from_host = check_carried_libraries(run, carried)
    # GTK's input method for Wayland comes from the carried modules, as the
    # module cache that the program wrote names them, with the quotes of the
    # AppDir's path; gdk-pixbuf's cache names the carried SVG loader alike.
    appdir = appdir_of(run)
    deadline = time.monotonic() + TIMEOUT
    while f"{appdir}/usr/lib/gtk-3.0/3.0.0/immodules/im-wayland.so" not in mapped_files(run.shell):
        assert time.monotonic() < deadline, "the UI process loaded no carried input method"
        time.sleep(0.2)
    assert not [f for f in mapped_files(run.shell) if "/immodules/" in f and not f.startswith(appdir)]
    caches = {}
    for fd in Path(f"/proc/{run.shell}/fd").iterdir():
        name = os.readlink(fd).removeprefix("/memfd:").split(" ", 1)[0]
        if name in ("GDK_PIXBUF_MODULE_FILE", "GTK_IM_MODULE_FILE"):
            caches[name] = fd.read_text()
    quoted = appdir.replace('"', '\\"')
    assert f'"{quoted}/usr/lib/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-svg.so"' in caches[
        "GDK_PIXBUF_MODULE_FILE"]
    assert f'"{quoted}/usr/lib/gtk-3.0/3.0.0/immodules/im-wayland.so"' in caches["GTK_IM_MODULE_FILE"]
    with capsys.disabled():
        for kind, files in from_host.items():
            print(f"\n{kind} process, from the host: {' '.join(f.rsplit('/', 1)[1] for f in files)}")
    assert close(run, screen) == 0
    assert output(run) == ("", "")
    assert [m for m in session.mounts() if ".mount_" in m] == []
    assert list(session.path(ODD_TMP).iterdir()) == []
