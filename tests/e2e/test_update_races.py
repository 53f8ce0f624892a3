"""Several instances and interrupted installs: an instance installs only over
the file it was started from, two never both install, and what an install
that was cut short left is removed by the next one."""
from pathlib import Path

from conftest import EXIT_TIMEOUT, START_TIMEOUT
from support.pages import page
from support.release import signature_text
from support.updates import (ARTIFACT_PATH, ArtifactServer, BackupWatch, environment, file_bytes,
                             install_stand_in, program_bytes, publish, tree, wait_until)

SIZE = 512 * 1024
HELD_AT = 64 * 1024  # where a held download waits for the test


def diagnostics(release, appimage):
    # The task's records on standard error say how each instance ended.
    return {**environment(release, appimage), "G_MESSAGES_DEBUG": "ostrel"}


def ended(shell, text):
    wait_until(lambda: text in shell.program.stderr(), START_TIMEOUT, f"'{text}' on standard error")


def close(shell, xwindows):
    xwindows.request_close(shell.window)
    assert shell.program.wait(EXIT_TIMEOUT) == 0


def test_a_slow_instance_does_not_put_an_older_release_back(
        request, start_shell, page_server, release_server, xwindows, sandbox, settings):
    page_server.add("/", page("two instances"))
    appimage = install_stand_in(sandbox.root / "Ostrel.AppImage")
    older, newer = program_bytes("1.28.0", padding=SIZE), program_bytes("1.29.0", padding=SIZE)
    # The first instance sees 1.28.0 and its download stalls half-way.
    slow = ArtifactServer(settings.release, ARTIFACT_PATH, older, hold_at=HELD_AT)
    request.addfinalizer(slow.stop)
    publish(release_server, settings.release, b"", "1.28.0", url=slow.url(),
            signature=signature_text(settings.release, older))
    first = start_shell(env=diagnostics(settings.release, appimage))
    slow.wait_sent(HELD_AT, START_TIMEOUT)

    # Meanwhile 1.29.0 is published, and a second instance installs it.
    publish(release_server, settings.release, newer, "1.29.0")
    second = start_shell(load_count=2, env=diagnostics(settings.release, appimage))
    ended(second, "installed release 1.29.0")
    assert file_bytes(appimage) == newer

    # The first instance's download ends: it leaves 1.29.0 in place.
    slow.release()
    ended(first, "update not installed: the file at the install path is no longer the one this "
                 "program started from")
    assert file_bytes(appimage) == newer
    for shell in (first, second):
        close(shell, xwindows)
    assert tree(sandbox.tmp) == []
    assert sorted(p.name for p in sandbox.root.glob("*AppImage*")) == ["Ostrel.AppImage"]


def test_two_instances_started_together_install_once(
        request, start_shell, page_server, release_server, xwindows, sandbox, settings):
    page_server.add("/", page("two instances"))
    appimage = install_stand_in(sandbox.root / "Ostrel.AppImage")
    release = program_bytes("1.28.0", padding=SIZE)
    server = ArtifactServer(settings.release, ARTIFACT_PATH, release, hold_at=HELD_AT)
    request.addfinalizer(server.stop)
    publish(release_server, settings.release, b"", "1.28.0", url=server.url(),
            signature=signature_text(settings.release, release))
    watch = BackupWatch([sandbox.tmp])
    request.addfinalizer(watch.close)
    shells = [start_shell(env=diagnostics(settings.release, appimage)),
              start_shell(load_count=2, env=diagnostics(settings.release, appimage))]
    # Both downloads under way, then let go together.
    server.wait_sent(2 * HELD_AT, START_TIMEOUT)
    server.release()
    for shell in shells:
        wait_until(lambda: "installed release" in shell.program.stderr()
                   or "update not installed" in shell.program.stderr(), START_TIMEOUT,
                   "the end of the update task")
    outcomes = sorted("installed" if "installed release 1.28.0" in shell.program.stderr() else "left"
                      for shell in shells)
    assert outcomes == ["installed", "left"]
    assert file_bytes(appimage) == release
    assert watch.read() == [("made", sandbox.tmp), ("removed", sandbox.tmp)]
    for shell in shells:
        close(shell, xwindows)
    assert tree(sandbox.tmp) == []


def test_backup_directories_an_interrupted_install_left_are_removed(
        start_shell, page_server, release_server, xwindows, sandbox, settings):
    page_server.add("/", page("debris"))
    appimage = install_stand_in(sandbox.root / "Ostrel.AppImage")
    newer = program_bytes("1.28.0", padding=SIZE)
    publish(release_server, settings.release, newer, "1.28.0")
    # As a crash leaves them: a link to the previous program, half a new one.
    debris = [place / name for place, name in [(sandbox.tmp, "shell_current_appQ1w2E3"),
                                               (sandbox.cache, "shell_current_appR4t5Y6"),
                                               (sandbox.root, "shell_current_appU7i8O9")]]
    for directory in debris:
        directory.mkdir()
        (directory / "current_app.AppImage").hardlink_to(appimage)
        (directory / "next_app.AppImage").write_bytes(newer[:SIZE // 2])
    kept = sandbox.tmp / "shell_current_app-not-ours"
    kept.mkdir()

    shell = start_shell(env=environment(settings.release, appimage))
    wait_until(lambda: file_bytes(appimage) == newer, START_TIMEOUT, "the new program in place")
    close(shell, xwindows)
    assert shell.program.stderr() == ""
    assert [d for d in debris if d.exists()] == []
    assert tree(sandbox.tmp) == [kept.name]
    assert sorted(p.name for p in Path(sandbox.root).glob("shell_current_app*")) == []
