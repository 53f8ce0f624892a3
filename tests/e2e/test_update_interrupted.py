"""Closing the window while an update is being downloaded."""
from conftest import EXIT_TIMEOUT, START_TIMEOUT
from support.pages import page
from support.release import signature_text
from support.processes import program_output
from support.updates import (ARTIFACT_PATH, ArtifactServer, FileState, environment, install_stand_in,
                             publish, tree, wait_until)

TOTAL = 8 * 1024 * 1024  # at 80 KiB/s the download would take well over a minute


def test_closing_during_a_slow_download_exits_0_at_once_and_writes_nothing(
        request, start_shell, page_server, release_server, xwindows, sandbox, settings):
    page_server.add("/", page("slow download"))
    appimage = install_stand_in(sandbox.root / "Ostrel.AppImage")
    before = FileState.of(appimage)
    trickle = ArtifactServer(settings.release, ARTIFACT_PATH, bytes(TOTAL), interval=0.05)
    request.addfinalizer(trickle.stop)
    # Validly signed, so a download that did run to its end would install.
    publish(release_server, settings.release, b"", url=trickle.url(),
            signature=signature_text(settings.release, bytes(TOTAL)))

    shell = start_shell(env=environment(settings.release, appimage))
    trickle.wait_sent(64 * 1024, START_TIMEOUT)
    xwindows.request_close(shell.window)
    assert shell.program.wait(EXIT_TIMEOUT) == 0

    assert trickle.sent < TOTAL
    # The connection went with the process.
    wait_until(trickle.client_gone.is_set, START_TIMEOUT, "the artifact connection closed")
    assert trickle.requests == [ARTIFACT_PATH]
    assert FileState.of(appimage) == before
    assert tree(sandbox.tmp) == []
    assert program_output(shell.program) == ("", "")
