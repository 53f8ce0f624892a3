"""The real program in real AppImages, started as a user starts them: the
page shows and the bridge answers, and a running 1.27.1 AppImage replaces
its own file with the signed 1.28.0 AppImage from a loopback release server,
so that the next start of the same path is 1.28.0. Run by run.sh, which
builds both AppImages from the tree, with the fixtures of tests/e2e."""
from __future__ import annotations

import json
import os
import shutil
import signal
import subprocess
from pathlib import Path

import pytest

from conftest import EXIT_TIMEOUT, START_TIMEOUT
from mounts import mounts_of
from reporting import REPORT_PATH, publish_release, reporting_page
from support.processes import Program, children_named, program_output
from support.updates import MANIFEST_PATH, environment, file_bytes, tree, wait_until

APPIMAGES = {version: Path(path) for version, path in
             json.loads(Path(os.environ["OSTREL_APPIMAGES"]).read_text()).items()}
CURRENT, NEXT = sorted(APPIMAGES, key=lambda v: tuple(int(p) for p in v.split(".")))
class Started:
    def __init__(self, runtime: Program, shell_pid: int, window: int, answers: dict):
        self.runtime, self.shell_pid, self.window, self.answers = runtime, shell_pid, window, answers


@pytest.fixture
def start_appimage(sandbox, xvfb, xwindows, page_server):
    """start_appimage(path, env, load_count): runs the AppImage file as a
    desktop would (the runtime, AppRun, the program), waits for the window
    and for the page's answers. The runtime is ended first at teardown, so
    that its mount goes with it."""
    started: list[Program] = []
    page_server.add("/", reporting_page())

    def start(path: Path, env: dict[str, str] | None = None, load_count: int = 1) -> Started:
        overrides = {"DISPLAY": xvfb, "WAYLAND_DISPLAY": None, **(env or {})}
        runtime = Program([str(path)], sandbox.env(**overrides), sandbox.logs, f"appimage-{len(started)}",
                          cwd=sandbox.tmp)
        started.append(runtime)
        page_server.wait_loaded("/", START_TIMEOUT, count=load_count)
        answers = json.loads(page_server.wait_for(REPORT_PATH, START_TIMEOUT, count=load_count).body)
        shells = children_named(runtime.pid, "ostrel-desktop")
        assert len(shells) == 1, f"expected the program under the runtime, got {shells}"
        window = xwindows.wait_for_window(set(shells), START_TIMEOUT)
        return Started(runtime, shells[0], window.id, answers)

    yield start
    for runtime in started:
        if runtime.running():
            os.kill(runtime.pid, signal.SIGTERM)  # passed on to the program; then unmounts
            try:
                runtime.wait(EXIT_TIMEOUT)
            except TimeoutError:
                pass
        runtime.stop()


def close_and_wait(started: Started, xwindows) -> int:
    xwindows.request_close(started.window)
    return started.runtime.wait(EXIT_TIMEOUT)


def installed(sandbox, version: str, mode: int = 0o755) -> Path:
    """The AppImage where a user keeps it, with mode bits of their choice."""
    path = sandbox.root / "Applications" / "Ostrel.AppImage"
    path.parent.mkdir(exist_ok=True)
    shutil.copyfile(APPIMAGES[version], path)
    path.chmod(mode)
    return path


@pytest.mark.parametrize("env", [{}, {"APPIMAGE_EXTRACT_AND_RUN": "1"}],
                         ids=["through FUSE", "APPIMAGE_EXTRACT_AND_RUN=1"])
def test_appimage_shows_the_page_and_answers_as_an_appimage(env, start_appimage, sandbox, xwindows):
    appimage = installed(sandbox, CURRENT)
    started = start_appimage(appimage, env)
    # The working directory the page sees is the one the AppImage was started in.
    assert started.answers == {"plugin:app|version": {"ok": CURRENT},
                               "plugin:app|bundle_type": {"ok": "appimage"},
                               "plugin:path|resolve": {"ok": str(sandbox.tmp)}}
    # The program runs from the private AppDir, mounted from this very file
    # or extracted from it.
    exe = os.readlink(f"/proc/{started.shell_pid}/exe")
    appdir = Path(exe).parents[2]
    assert appdir.parent == sandbox.tmp and appdir.name.startswith(".mount_")
    assert mounts_of(appimage) == ([] if env else [str(appdir)])

    assert close_and_wait(started, xwindows) == 0
    # No warning about the AppImage variables, nothing else said.
    assert program_output(started.runtime) == ("", "")
    assert mounts_of(appimage) == []
    assert tree(sandbox.tmp) == []


def test_running_appimage_replaces_itself_with_the_signed_next_release(
        start_appimage, release_server, settings, sandbox, xwindows):
    appimage = installed(sandbox, CURRENT, mode=0o750)
    new_release = APPIMAGES[NEXT].read_bytes()
    publish_release(release_server, settings, sandbox.root / "release", APPIMAGES[NEXT], NEXT)
    env = environment(settings.release, appimage)
    del env["APPIMAGE"]  # the runtime sets it: this is the point

    started = start_appimage(appimage, env)
    assert started.answers["plugin:app|version"] == {"ok": CURRENT}
    wait_until(lambda: file_bytes(appimage) == new_release, START_TIMEOUT, "the new AppImage in place")
    # Replaced under the running program, which goes on from the old file's
    # image until it ends.
    assert started.runtime.running()
    assert close_and_wait(started, xwindows) == 0
    assert program_output(started.runtime) == ("", "")
    assert appimage.stat().st_mode & 0o7777 == 0o750
    assert sorted(p.name for p in appimage.parent.iterdir()) == ["Ostrel.AppImage"]
    assert tree(sandbox.tmp) == []
    assert mounts_of(appimage) == []

    # The next start of the same path is the new release, which finds
    # nothing newer to install.
    again = start_appimage(appimage, env, load_count=2)
    assert {k: again.answers[k] for k in ("plugin:app|version", "plugin:app|bundle_type")} == {
        "plugin:app|version": {"ok": NEXT}, "plugin:app|bundle_type": {"ok": "appimage"}}
    assert close_and_wait(again, xwindows) == 0
    assert file_bytes(appimage) == new_release
    assert [r.path for r in release_server.requests] == [
        MANIFEST_PATH, f"/releases/{NEXT}/{APPIMAGES[NEXT].name}", MANIFEST_PATH]
    assert mounts_of(appimage) == []


@pytest.mark.skipif(os.geteuid() != 0, reason="a private mount namespace needs root")
def test_appimage_without_fuse_names_extract_and_run_and_leaves_nothing(sandbox, page_server):
    appimage = installed(sandbox, CURRENT)
    # /dev/fuse hidden in a mount namespace of its own.
    result = subprocess.run(["unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                             'mount -t tmpfs none /dev && exec "$0"', str(appimage)],
                            env=sandbox.env(), capture_output=True, text=True, timeout=60)
    assert (result.returncode, result.stdout) == (127, "")
    assert result.stderr == (
        "Ostrel.AppImage: FUSE is not available (/dev/fuse cannot be opened: No such file or directory); "
        "run it with --appimage-extract-and-run (or APPIMAGE_EXTRACT_AND_RUN=1), "
        "or extract it with --appimage-extract\n")
    assert tree(sandbox.tmp) == []
    assert page_server.requests == []


@pytest.mark.parametrize("version", sorted(APPIMAGES))
def test_appimage_carries_its_version_in_name_and_appstream_release(version, sandbox):
    # Built from the same tree with only OSTREL_VERSION set.
    appimage = APPIMAGES[version]
    assert appimage.name == f"Ostrel-{version}-x86_64.AppImage"
    subprocess.run([str(appimage), "--appimage-extract", "usr/share/metainfo/*"], cwd=sandbox.tmp,
                   check=True, capture_output=True, timeout=60)
    (metainfo,) = (sandbox.tmp / "squashfs-root" / "usr" / "share" / "metainfo").iterdir()
    assert f'<release version="{version}" ' in metainfo.read_text()
