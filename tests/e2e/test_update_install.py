"""A newer signed release replaces the AppImage the program was started from."""
import shutil
import tempfile
from pathlib import Path

import pytest

from conftest import EXIT_TIMEOUT, START_TIMEOUT
from support.pages import page
from support.processes import program_output
from support.release import signature_text
from support.updates import (ARTIFACT_PATH, MANIFEST_PATH, ArtifactServer, BackupWatch, ConnectProxy, Entry,
                             environment, file_bytes, install_stand_in, minisign_signature, program_bytes,
                             publish, tar_gz, tree, wait_until)

NEW_PROGRAM = program_bytes("1.28.0", padding=768 * 1024)
ARCHIVED_MODE = 0o750
ARCHIVED_MTIME = 1_765_000_000

# The program is archived below a directory, after entries that a loose
# match would take: a lower-case extension, "AppImage" inside a longer
# extension and as a directory name.
ARCHIVE = tar_gz([
    Entry("Ostrel-1.28.0/", None, 0o755),
    Entry("Ostrel-1.28.0/README", b"Ostrel 1.28.0\n"),
    Entry("Ostrel-1.28.0/Ostrel.appimage", b"wrong case\n", 0o755),
    Entry("Ostrel-1.28.0/Ostrel.AppImage.sig", b"not the program\n"),
    Entry("Ostrel-1.28.0/lib.AppImage/", None, 0o755),
    Entry("Ostrel-1.28.0/Ostrel_1.28.0_amd64.AppImage", NEW_PROGRAM, ARCHIVED_MODE, ARCHIVED_MTIME),
    Entry("Ostrel-1.28.0/LICENSE", b"license text\n"),
])


@pytest.fixture
def update_once(start_shell, page_server, release_server, xwindows, sandbox, settings):
    """update_once(artifact, form, env, offer): start with a newer release of
    `artifact` on offer (by offer(artifact) when given), wait for the new
    program to be in place, close the window. Returns the AppImage's path and
    the backup directories made."""
    def run(artifact, form="static", env=None, offer=None):
        page_server.add("/", page("update"))
        appimage = install_stand_in(sandbox.root / "Ostrel.AppImage", mode=0o754)
        if offer is None:
            publish(release_server, settings.release, artifact, "1.28.0", form)
        else:
            offer(artifact)
        env = {**environment(settings.release, appimage), **(env or {})}
        watch = BackupWatch([Path(env.get("TMPDIR", sandbox.tmp)),
                             Path(env.get("XDG_CACHE_HOME", sandbox.cache)), sandbox.root])
        try:
            shell = start_shell(env=env)
            wait_until(lambda: file_bytes(appimage) == NEW_PROGRAM, START_TIMEOUT,
                       "the new program in place")
            # Installing neither restarts nor ends the running program.
            assert shell.program.running()
            xwindows.request_close(shell.window)
            # Ending waits for an install under way, so what follows is final.
            assert shell.program.wait(EXIT_TIMEOUT) == 0
            assert program_output(shell.program) == ("", "")
            assert sorted(p.name for p in sandbox.root.glob("*AppImage*")) == ["Ostrel.AppImage"]
            return appimage, watch.read()
        finally:
            watch.close()
    return run


@pytest.mark.parametrize("artifact, form", [
    (NEW_PROGRAM, "static"),
    (NEW_PROGRAM, "single"),
    (ARCHIVE, "static"),
], ids=["raw AppImage", "raw AppImage, single-artifact manifest", "tar.gz with other files"])
def test_newer_signed_release_replaces_the_appimage_and_leaves_no_backup(
        artifact, form, update_once, release_server, sandbox):
    appimage, backups = update_once(artifact, form)

    info = appimage.stat()
    if artifact is ARCHIVE:
        assert (info.st_mode & 0o7777, int(info.st_mtime)) == (ARCHIVED_MODE, ARCHIVED_MTIME)
    else:
        assert info.st_mode & 0o7777 == 0o754
    assert backups == [("made", sandbox.tmp), ("removed", sandbox.tmp)]
    assert tree(sandbox.tmp) == []
    check, download = release_server.requests
    assert (check.path, check.headers["accept"], check.headers["user-agent"]) == \
        (MANIFEST_PATH, "application/json", "shell-updater/2.10.0")
    assert (download.path, download.headers["accept"], download.headers["user-agent"]) == \
        (ARTIFACT_PATH, "application/octet-stream", "shell-updater/2.10.0")


# Each place off the AppImage's file system gets a directory that is removed
# again at once; the first place on it gets the backup.
@pytest.mark.parametrize("moved, places", [
    (["TMPDIR"], ["tmp", "tmp", "cache", "cache"]),
    (["TMPDIR", "XDG_CACHE_HOME"], ["tmp", "tmp", "cache", "cache", "AppImage's", "AppImage's"]),
], ids=["TMPDIR elsewhere", "TMPDIR and cache elsewhere"])
def test_backup_goes_to_the_first_place_on_the_appimage_file_system(
        moved, places, request, update_once, sandbox):
    # /dev/shm is a tmpfs, a file system of its own.
    other = Path(tempfile.mkdtemp(prefix="ostrel-e2e-", dir="/dev/shm"))
    request.addfinalizer(lambda: shutil.rmtree(other, ignore_errors=True))
    if other.stat().st_dev == sandbox.root.stat().st_dev:
        pytest.skip("/dev/shm is on the test directory's file system here")
    env = {name: str(other / name.lower()) for name in moved}
    for path in env.values():
        Path(path).mkdir()

    appimage, backups = update_once(NEW_PROGRAM, env=env)

    assert appimage.stat().st_mode & 0o7777 == 0o754
    where = {"tmp": Path(env["TMPDIR"]), "cache": Path(env.get("XDG_CACHE_HOME", sandbox.cache)),
             "AppImage's": sandbox.root}
    assert backups == [(kind, where[place]) for kind, place in zip(["made", "removed"] * 3, places)]
    assert tree(where["tmp"]) == []


def legacy_signature(artifact, release_server, settings, request):
    # Algorithm "Ed": the data itself signed, without the prehash.
    signature = minisign_signature(settings.release.secret_key, artifact, legacy=True)
    publish(release_server, settings.release, artifact, signature=signature)


def behind_a_redirect(artifact, release_server, settings, request):
    release_server.add("/latest-download", b"", status=302,
                       headers=[("Location", release_server.url(ARTIFACT_PATH))])
    release_server.add(ARTIFACT_PATH, artifact, content_type="application/octet-stream")
    publish(release_server, settings.release, artifact, url=release_server.url("/latest-download"))


def framed(framing):
    def offer(artifact, release_server, settings, request):
        server = ArtifactServer(settings.release, ARTIFACT_PATH, artifact, 16 * 1024,
                                framing=framing)
        request.addfinalizer(server.stop)
        publish(release_server, settings.release, artifact, url=server.url())
    return offer


def signed_for_its_version(artifact, release_server, settings, request):
    # The trusted comment make-release writes: minisign's fields and the version.
    signature = signature_text(settings.release, artifact,
                               "timestamp:1765000000\tfile:Ostrel.AppImage\thashed\tversion:1.28.0")
    publish(release_server, settings.release, artifact, signature=signature)


@pytest.mark.parametrize("offer", [
    legacy_signature, signed_for_its_version, behind_a_redirect, framed("chunked"), framed("close"),
], ids=["legacy signature", "trusted comment naming the version", "behind a redirect",
        "chunked, no Content-Length", "no Content-Length, ended by closing"])
def test_release_delivered_another_way_is_installed(offer, request, update_once, release_server,
                                                    settings):
    appimage, _ = update_once(
        NEW_PROGRAM, offer=lambda artifact: offer(artifact, release_server, settings, request))
    assert appimage.stat().st_mode & 0o7777 == 0o754


@pytest.mark.parametrize("variables, tunnelled", [
    ({"HTTPS_PROXY": "{proxy}"}, True),
    ({"https_proxy": "{proxy}"}, True),
    ({"ALL_PROXY": "{proxy}"}, True),
    ({"HTTPS_PROXY": "{proxy}", "NO_PROXY": "127.0.0.1"}, False),
], ids=["HTTPS_PROXY", "https_proxy", "ALL_PROXY", "NO_PROXY names the host"])
def test_update_requests_take_the_proxy_the_environment_names(
        variables, tunnelled, request, update_once, settings):
    proxy = ConnectProxy()
    request.addfinalizer(proxy.stop)
    update_once(NEW_PROGRAM, env={name: value.format(proxy=proxy.url)
                                  for name, value in variables.items()})
    # One tunnel for the check, one for the download.
    assert proxy.targets == ([f"127.0.0.1:{settings.release.port}"] * 2 if tunnelled else [])
