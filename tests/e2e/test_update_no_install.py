"""Starts after which the installed AppImage must stay exactly as it was:
no newer release, no content, a bad signature, no reachable release server."""
import gzip
import time

import pytest

from conftest import EXIT_TIMEOUT, START_TIMEOUT
from support.pages import page
from support.release import signature_text
from support.processes import program_output
from support.updates import (ARTIFACT_PATH, MANIFEST_PATH, SETTLE_SECONDS, Entry, FileState, SilentServer,
                             environment, foreign_signature, install_stand_in, program_bytes, publish,
                             tar_gz, tree, wait_until)

NEW_PROGRAM = program_bytes("1.28.0", padding=256 * 1024)


@pytest.fixture
def appimage(sandbox):
    return install_stand_in(sandbox.root / "Ostrel.AppImage")


@pytest.fixture
def run_once(start_shell, page_server, xwindows, sandbox, appimage):
    """run_once(env, observe): start the program, let observe() wait for what
    shows how far the update task got, close the window; then check that the
    program ran on, ended with 0, said nothing, and that neither the AppImage
    nor TMPDIR changed."""
    def run(env, observe):
        page_server.add("/", page("no update"))
        before = FileState.of(appimage)
        shell = start_shell(env=env)
        observe()
        assert shell.program.running()
        xwindows.request_close(shell.window)
        assert shell.program.wait(EXIT_TIMEOUT) == 0
        assert program_output(shell.program) == ("", "")
        assert FileState.of(appimage) == before
        assert tree(sandbox.tmp) == []
    return run


def no_download_follows(release_server):
    """Wait for the check, then make sure no artifact request follows it."""
    def observe():
        release_server.wait_for(MANIFEST_PATH, START_TIMEOUT)
        with pytest.raises(TimeoutError):
            release_server.wait_for(ARTIFACT_PATH, SETTLE_SECONDS)
        assert [r.path for r in release_server.requests] == [MANIFEST_PATH]
    return observe


def download_ends(release_server):
    """Wait for the artifact request, then for the task to get past it."""
    def observe():
        release_server.wait_for(ARTIFACT_PATH, START_TIMEOUT)
        time.sleep(SETTLE_SECONDS)  # for the download, verification and Install to end
    return observe


@pytest.mark.parametrize("version", ["1.27.1", "1.27.1-rc.1"])
def test_release_not_newer_is_not_downloaded(version, run_once, release_server, settings, appimage):
    publish(release_server, settings.release, NEW_PROGRAM, version)
    run_once(environment(settings.release, appimage), no_download_follows(release_server))


def test_endpoint_without_content_means_no_update(run_once, release_server, settings, appimage):
    release_server.add(MANIFEST_PATH, b"", status=204, content_type="application/json")
    run_once(environment(settings.release, appimage), no_download_follows(release_server))


def altered_byte(release, work):
    signature = signature_text(release, NEW_PROGRAM)
    middle = len(NEW_PROGRAM) // 2
    altered = NEW_PROGRAM[:middle] + bytes([NEW_PROGRAM[middle] ^ 0x01]) + NEW_PROGRAM[middle + 1:]
    return altered, signature


def other_key(release, work):
    return NEW_PROGRAM, foreign_signature(NEW_PROGRAM, work)


def replayed(release, work):
    # An older release's artifact and signature, as make-release signed
    # them, offered under the newer version 1.28.0.
    older = program_bytes("1.26.0", padding=256 * 1024)
    return older, signature_text(release, older, "timestamp:1700000000\tfile:Ostrel.AppImage\thashed\t"
                                                 "version:1.26.0")


@pytest.mark.parametrize("signed", [altered_byte, other_key, replayed],
                         ids=["one byte altered after signing", "signed with another key",
                              "an older release's signature under a newer version"])
def test_release_whose_signature_does_not_verify_is_not_installed(
        signed, run_once, release_server, settings, sandbox, appimage):
    artifact, signature = signed(settings.release, sandbox.root / "other-key")
    publish(release_server, settings.release, artifact, "1.28.0", signature=signature)
    run_once(environment(settings.release, appimage), download_ends(release_server))
    assert [r.path for r in release_server.requests] == [MANIFEST_PATH, ARTIFACT_PATH]


def nothing_listens(request, settings):
    return {}, lambda: time.sleep(SETTLE_SECONDS)


def never_answers(request, settings):
    silent = SilentServer(settings.release.port)
    request.addfinalizer(silent.stop)
    # The check waits in its TLS handshake, for minutes, while the
    # program runs on; closing the window must still end it.
    return {}, lambda: wait_until(lambda: silent.connections, START_TIMEOUT,
                                  "a connection to the release port")


def untrusted_certificate(request, settings):
    release_server = request.getfixturevalue("release_server")
    publish(release_server, settings.release, NEW_PROGRAM, "1.28.0")

    def observe():
        time.sleep(SETTLE_SECONDS)
        assert release_server.requests == []  # no handshake completed
    # Without SSL_CERT_FILE the program trusts the system's authorities only,
    # and the test's authority is not among them.
    return {"SSL_CERT_FILE": None}, observe


@pytest.mark.parametrize("server", [nothing_listens, never_answers, untrusted_certificate],
                         ids=["nothing listens", "never answers", "untrusted certificate"])
def test_unreachable_release_server_changes_nothing_and_prints_nothing(
        server, request, run_once, settings, appimage):
    env, observe = server(request, settings)
    run_once({**environment(settings.release, appimage), **env}, observe)


def test_asked_for_diagnostics_an_unreachable_release_server_is_told_on_standard_error(
        start_shell, page_server, xwindows, settings, appimage):
    """G_MESSAGES_DEBUG=ostrel turns on the diagnostic records the silent
    update task otherwise drops: they go to standard error, in the "ostrel"
    domain, and standard output stays empty."""
    page_server.add("/", page("no update"))
    before = FileState.of(appimage)
    shell = start_shell(env={**environment(settings.release, appimage), "G_MESSAGES_DEBUG": "ostrel"})
    wait_until(lambda: "update check failed: " in shell.program.stderr(), START_TIMEOUT,
               "the update task's record of its failure")
    lines = program_output(shell.program)[1].splitlines()
    assert any("ostrel-DEBUG" in line and f"checking for updates {settings.release.endpoint}" in line
               for line in lines), lines
    assert any("ostrel-INFO" in line and "update check failed: " in line for line in lines), lines
    xwindows.request_close(shell.window)
    assert shell.program.wait(EXIT_TIMEOUT) == 0
    assert shell.program.stdout() == ""
    assert FileState.of(appimage) == before


NO_APPIMAGE_INSIDE = tar_gz([Entry("Ostrel-1.28.0/", None, 0o755),
                             Entry("Ostrel-1.28.0/Ostrel.appimage", NEW_PROGRAM, 0o755),
                             Entry("Ostrel-1.28.0/README", b"Ostrel 1.28.0\n")])
# gzip magic, so it is taken for an archive, but no tar inside.
BROKEN_ARCHIVE = gzip.compress(b"not a tar archive " * 64)


@pytest.mark.parametrize("artifact", [None, NO_APPIMAGE_INSIDE, BROKEN_ARCHIVE],
                         ids=["artifact 404", "tar.gz without an AppImage", "gzip but not tar"])
def test_failed_download_or_install_leaves_the_appimage_as_it_was(
        artifact, run_once, release_server, settings, appimage):
    # A valid signature throughout: what fails is the transfer or Install,
    # which must put the moved AppImage back (same inode, same times).
    if artifact is None:  # the manifest names a place where nothing is served
        publish(release_server, settings.release, NEW_PROGRAM, "1.28.0",
                url=release_server.url(ARTIFACT_PATH))
    else:
        publish(release_server, settings.release, artifact, "1.28.0")
    run_once(environment(settings.release, appimage), download_ends(release_server))
