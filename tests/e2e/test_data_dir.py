"""Where the program keeps website data, and that cookies survive a restart."""
import time

import pytest

from conftest import EXIT_TIMEOUT
from support.pages import page

COOKIE_PAGE = page(
    "cookies",
    head="<script>document.cookie = 'script_cookie=from-script; max-age=86400; path=/'</script>")
SET_COOKIE = [("Set-Cookie", "header_cookie=from-header; Max-Age=86400; Path=/")]


def wait_for_text(path, words, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if path.is_file() and all(w in path.read_text(errors="replace") for w in words):
            return True
        time.sleep(0.1)
    return False


def test_cookies_are_kept_in_the_cookies_file_and_sent_at_the_next_start(
        start_shell, page_server, xwindows, sandbox, settings):
    page_server.add("/", COOKIE_PAGE, headers=SET_COOKIE)
    cookies = sandbox.data / settings.identifier / "cookies"

    first = start_shell()
    assert wait_for_text(cookies, ["header_cookie", "from-header", "script_cookie", "from-script"]), \
        f"cookies file {cookies}: {cookies.read_text() if cookies.exists() else 'missing'}"
    xwindows.request_close(first.window)
    assert first.program.wait(EXIT_TIMEOUT) == 0

    page_server.add("/", page("second start"))
    second = start_shell(load_count=2)
    request = page_server.wait_for("/", 5, count=2)
    sent = sorted(c.strip() for c in request.headers.get("cookie", "").split(";"))
    assert sent == ["header_cookie=from-header", "script_cookie=from-script"]
    xwindows.request_close(second.window)
    assert second.program.wait(EXIT_TIMEOUT) == 0
    assert wait_for_text(cookies, ["header_cookie", "script_cookie"], timeout=1)


@pytest.mark.parametrize("xdg_data_home, expected", [
    ("ABSOLUTE", "elsewhere"),
    ("relative/data", "home/.local/share"),
    (None, "home/.local/share"),
], ids=["absolute", "relative", "unset"])
def test_data_directory_follows_xdg_data_home_only_when_absolute(
        xdg_data_home, expected, start_shell, page_server, xwindows, sandbox, settings):
    if xdg_data_home == "ABSOLUTE":
        xdg_data_home = str(sandbox.root / "elsewhere")
    page_server.add("/", COOKIE_PAGE, headers=SET_COOKIE)
    shell = start_shell(env={"XDG_DATA_HOME": xdg_data_home}, cwd=sandbox.tmp)
    expected_dir = sandbox.root / expected / settings.identifier
    assert wait_for_text(expected_dir / "cookies", ["header_cookie"])
    xwindows.request_close(shell.window)
    assert shell.program.wait(EXIT_TIMEOUT) == 0
    # No other candidate got a data directory: not the relative path taken
    # from the working directory, not the default beside an absolute one.
    candidates = [sandbox.root / "elsewhere", sandbox.home / ".local/share",
                  sandbox.tmp / "relative/data", sandbox.data]
    made = [c / settings.identifier for c in candidates if (c / settings.identifier).exists()]
    assert made == [expected_dir]
