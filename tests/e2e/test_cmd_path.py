"""The path group as the page sees it, under the test's own HOME and XDG_*."""
import os

import pytest

from support.commands import invoke, open_shell

USER_DIRS = """# written by the test
XDG_MUSIC_DIR="$HOME/Music"
XDG_DOCUMENTS_DIR="/srv/documents"
#XDG_DOWNLOAD_DIR="$HOME/Downloads"
XDG_PICTURES_DIR="$HOME/"
"""


@pytest.fixture
def shell(automation, page_server, settings, sandbox):
    (sandbox.config / "user-dirs.dirs").write_text(USER_DIRS)
    return open_shell(automation, page_server, settings)


def resolve_directory(driver, directory, path=None):
    return invoke(driver, "plugin:path|resolve_directory", {"directory": directory, "path": path})


def test_base_directories(shell, sandbox, settings):
    ident = settings.identifier
    expected = {
        1: f"{sandbox.home}/Music",
        2: f"{sandbox.cache}",
        3: f"{sandbox.config}",
        4: f"{sandbox.data}",
        5: f"{sandbox.data}",
        6: "/srv/documents",
        12: f"{sandbox.tmp}",
        13: f"{sandbox.config}/{ident}",
        14: f"{sandbox.data}/{ident}",
        15: f"{sandbox.data}/{ident}",
        16: f"{sandbox.cache}/{ident}",
        17: f"{sandbox.data}/{ident}/logs",
        19: f"{sandbox.home}/.local/bin",
        20: f"{sandbox.data}/fonts",
        21: f"{sandbox.home}",
        22: f"{sandbox.runtime}",
    }
    answers = {n: resolve_directory(shell, n) for n in expected}
    assert answers == {n: {"ok": path} for n, path in expected.items()}
    # Not named by user-dirs.dirs (commented out, disabled with "$HOME/", or missing).
    for directory in (7, 8, 9, 10, 18, 23):
        assert resolve_directory(shell, directory) == {"err": "unknown path"}, directory


def test_paths_below_base_directories(shell, sandbox, settings):
    assert resolve_directory(shell, 13, "a/b") == {"ok": f"{sandbox.config}/{settings.identifier}/a/b"}
    assert resolve_directory(shell, 21, "/etc/hosts") == {"ok": "/etc/hosts"}
    # The program runs from build/e2e, which is neither a "target" build tree
    # nor next to ../lib/Ostrel, and no APPDIR is set.
    assert resolve_directory(shell, 11, "../x") == {"ok": "/usr/lib/Ostrel/_up_/x"}
    assert resolve_directory(shell, 11, "/etc/./hosts") == {"ok": "/usr/lib/Ostrel/_root_/etc/hosts"}
    numbers = ", ".join(str(n) for n in range(1, 24))
    assert resolve_directory(shell, 24) == {
        "err": f"invalid args `directory` for command `resolve_directory`: invalid value: 24, "
               f"expected one of: {numbers}"}


def test_resource_directory_of_an_appimage(automation, page_server, settings, sandbox):
    appdir = sandbox.tmp / ".mount_Ostrel"
    driver = open_shell(automation, page_server, settings, env={"APPDIR": str(appdir)})
    assert resolve_directory(driver, 11, "icons") == {"ok": f"{appdir}/usr/lib/Ostrel/icons"}


def test_text_commands(shell, sandbox):
    cases = [
        ("join", {"paths": ["a", "../b", "c/"]}, {"ok": "b/c"}),
        ("join", {"paths": []}, {"ok": "."}),
        ("normalize", {"path": "a/./b/../c/"}, {"ok": "a/c/"}),
        ("normalize", {"path": "/"}, {"ok": "//"}),
        ("normalize", {"path": "../a"}, {"ok": "a"}),
        ("basename", {"path": "/x/file.txt", "ext": ".txt"}, {"ok": "file"}),
        ("basename", {"path": "a/.."}, {"err": "path does not have a basename"}),
        ("extname", {"path": "/x/file"}, {"err": "path does not have an extension"}),
        ("extname", {"path": "/x/.profile"}, {"err": "path does not have an extension"}),
        ("extname", {"path": "/x/a.tar.gz"}, {"ok": "gz"}),
        ("dirname", {"path": "/x/file"}, {"ok": "/x"}),
        ("dirname", {"path": "/"}, {"err": "path does not have a parent"}),
        ("is_absolute", {"path": "/x"}, {"ok": True}),
        ("is_absolute", {"path": "x/y"}, {"ok": False}),
        ("resolve", {"paths": ["a", "../b", "/abs", "c"]}, {"ok": "/abs/c"}),
        ("normalize", {}, {"err": "invalid args `path` for command `normalize`: "
                                  "command normalize missing required key path"}),
    ]
    answers = [invoke(shell, f"plugin:path|{command}", args) for command, args, _ in cases]
    assert answers == [want for _, _, want in cases]
    # resolve starts at the program's current directory, the test's TMPDIR.
    assert invoke(shell, "plugin:path|resolve", {"paths": ["a", "../b"]}) == \
        {"ok": os.path.realpath(sandbox.tmp / "b")}


def test_page_script_publishes_separators(shell):
    value = shell.execute_script("return window.__SHELL_INTERNALS__.plugins.path")
    assert value == {"sep": "/", "delimiter": ":"}
