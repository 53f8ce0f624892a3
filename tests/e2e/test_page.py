"""What the page can and cannot do in the web view, driven through WebDriver."""
import time

import pytest
from selenium.webdriver.common.by import By

from conftest import START_TIMEOUT
from support.pages import page
from support.processes import process_tree
from support.xwindows import x_tool


def wait_until(condition, timeout=START_TIMEOUT, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.1)
    raise TimeoutError(f"{what} not met within {timeout} s")


def test_new_window_requests_open_nothing(automation, page_server, xwindows, settings):
    page_server.add("/", page(
        "<a id='blank' href='/popup-link' target='_blank'>new window link</a>"
        "<button id='open' onclick=\"window.open('/popup-script')\">window.open</button>"
        "<a id='same' href='/next'>same window link</a>"))
    for path in ("/popup-link", "/popup-script", "/next"):
        page_server.add(path, page(path))
    session = automation()
    driver = session.driver
    driver.get(settings.page_url)
    for element in ("blank", "open"):
        driver.find_element(By.ID, element).click()
    with pytest.raises(TimeoutError):
        page_server.wait_for("/popup-link", 2)
    assert page_server.requests_for("/popup-script") == []
    assert driver.current_url == settings.page_url
    assert len(driver.window_handles) == 1
    assert len(xwindows.client_windows(set(process_tree(session.shell_pid)))) == 1
    # The same clicking does navigate an ordinary link, so the clicks above did land.
    driver.find_element(By.ID, "same").click()
    page_server.wait_loaded("/next", START_TIMEOUT)


MOUSE_PAGE = page("second page", head="""<script>
  const report = e => navigator.sendBeacon('/__mouse?' + e.type + '=' + e.button);
  addEventListener('mousedown', report);
  addEventListener('mouseup', e => { if (CANCEL) e.preventDefault(); report(e); });
</script>""")


@pytest.mark.parametrize("cancel", [False, True], ids=["goes back", "mouseup cancelled"])
def test_back_mouse_button(cancel, automation, page_server, xvfb, xwindows, settings):
    page_server.add("/first", page("first page"))
    page_server.add("/second", MOUSE_PAGE.replace(b"CANCEL", b"true" if cancel else b"false"))
    session = automation()
    driver = session.driver
    driver.get(settings.page_url + "first")
    driver.get(settings.page_url + "second")
    window = xwindows.wait_for_window({session.shell_pid}, START_TIMEOUT)
    x_tool(xvfb, "xdotool", "mousemove", "--window", str(window.id), "400", "300", "click", "8")
    page_server.wait_for("/__mouse", START_TIMEOUT, query="mousedown=3")
    page_server.wait_for("/__mouse", START_TIMEOUT, query="mouseup=3")
    if cancel:
        time.sleep(1)  # time for a wrong back navigation to happen
        assert driver.current_url == settings.page_url + "second"
    else:
        wait_until(lambda: driver.current_url == settings.page_url + "first", what="back to /first")


@pytest.mark.parametrize("url, body", [
    ("shell://localhost/", "asset not found: index.html"),
    ("shell://localhost", "asset not found: index.html"),
    ("shell://localhost/app/", "asset not found: app"),
    ("shell://localhost/some%20dir/page.js?x=1#top", "asset not found: some dir/page.js"),
])
def test_shell_scheme_answers_500_for_every_asset(url, body, automation, page_server, settings):
    page_server.add("/", page("scheme"))
    driver = automation().driver
    driver.get(settings.page_url)
    answer = driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        fetch(arguments[0]).then(async r => done({status: r.status, body: await r.text(),
                                                   type: r.headers.get('content-type')}),
                                 e => done({error: String(e)}));""", url)
    assert answer == {"status": 500, "body": body, "type": "text/plain"}
