"""Pages that try to get past the bridge's origin check: the product's host
under another name or scheme, a cross-origin frame inside the product's page,
a site the product navigated to, and forged origins. Each is refused every
plugin: command, by both transports; none runs one."""
import ssl

import pytest
from selenium import webdriver

from conftest import START_TIMEOUT
from support.bridge import BRIDGE_HEADERS, bridge_page, driver_stderr_lines, run
from support.pages import PageServer
from support.processes import free_port

REFUSED = "Command plugin:event|emit not allowed by ACL"


@pytest.fixture
def other_port_server():
    server = PageServer(free_port())
    yield server
    server.stop()


def _attempts_from_current_page(driver, product_origin, key):
    """emit by invoke, by a hand-made POST whose Origin header claims the
    product's origin, and by a script message with an `origin` field."""
    return run(driver, """
        const forged = arguments[0]
        const byScheme = await probe.settle(__SHELL_INTERNALS__.invoke('plugin:event|emit', {event: 'hostile'}))
        const key = arguments[2]
        const posted = await probe.post('plugin:event|emit', {...arguments[1], 'Shell-Invoke-Key': key,
                                                              Origin: forged}, '{"event":"hostile"}')
        const ok = probe.recorder(), err = probe.recorder()
        window.ipc.postMessage(JSON.stringify({cmd: 'plugin:event|emit', callback: ok.id, error: err.id,
            payload: {event: 'hostile'}, options: {customProtocolIpcBlocked: true}, __SHELL_INVOKE_KEY__: key,
            origin: forged, url: forged}))
        await probe.until(() => ok.calls.length + err.calls.length > 0)
        return {byScheme, forgedHeader: [posted.headers['shell-response'], posted.body],
                byMessage: {ok: ok.calls, err: err.calls}}""", product_origin, BRIDGE_HEADERS, key)


REFUSED_EVERYWHERE = {"byScheme": {"err": REFUSED}, "forgedHeader": ["error", f'"{REFUSED}"'],
                      "byMessage": {"ok": [], "err": [REFUSED]}}


def test_product_host_under_another_name_is_refused(automation, page_server, settings):
    page_server.add("/", bridge_page("other name"))
    session = automation()
    driver = session.driver
    driver.get(f"http://localhost:{settings.page_port}/")
    assert run(driver, "return location.origin") == f"http://localhost:{settings.page_port}"
    assert _attempts_from_current_page(driver, settings.page_url, session.invoke_key()) == REFUSED_EVERYWHERE


class _InsecureOptions(webdriver.WebKitGTKOptions):
    # WebKit trusts only the system store (GnuTLS), not SSL_CERT_FILE, so the
    # session is asked to accept the loopback test certificate instead.
    def __init__(self):
        super().__init__()
        self.accept_insecure_certs = True


def test_product_host_and_port_over_https_is_refused(automation, settings, monkeypatch):
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(settings.release.server_cert, settings.release.server_key)
    # The product's own port, served over https instead of http.
    server = PageServer(settings.page_port, tls)
    try:
        server.add("/", bridge_page("https"))
        monkeypatch.setattr(webdriver, "WebKitGTKOptions", _InsecureOptions)
        session = automation()
        driver = session.driver
        driver.get(f"https://127.0.0.1:{settings.page_port}/")
        assert run(driver, "return location.origin") == f"https://127.0.0.1:{settings.page_port}"
        assert _attempts_from_current_page(driver, settings.page_url, session.invoke_key()) == REFUSED_EVERYWHERE
    finally:
        server.stop()


def test_site_reached_by_a_link_from_the_product_is_refused(automation, page_server, other_port_server, settings):
    other_port_server.add("/away", bridge_page("away"))
    page_server.add("/", bridge_page(f"<a id='away' href='{other_port_server.url('/away')}'>away</a>"))
    session = automation()
    driver = session.driver
    driver.get(settings.page_url)
    driver.find_element("id", "away").click()
    other_port_server.wait_loaded("/away", START_TIMEOUT)
    # The bridge scripts are injected into the foreign page as well.
    assert run(driver, "return [location.href, typeof __SHELL_INTERNALS__.invoke]") == \
        [other_port_server.url("/away"), "function"]
    assert _attempts_from_current_page(driver, settings.page_url, session.invoke_key()) == REFUSED_EVERYWHERE


def test_cross_origin_frame_in_the_product_page(automation, page_server, other_port_server, settings, sandbox):
    other_port_server.add("/frame", bridge_page("frame"))
    page_server.add("/", bridge_page(f"<iframe id='frame' src='{other_port_server.url('/frame')}'></iframe>"))
    session = automation()
    driver = session.driver
    driver.get(settings.page_url)
    other_port_server.wait_loaded("/frame", START_TIMEOUT)
    run(driver, """
        window.delivered = []
        await probe.listen('hostile', {kind: 'Any'}, (e) => window.delivered.push(e.payload))
        // The frame's messages name callback ids this page never made: an
        // answer to them would show as a warning of runCallback.
        window.answers = []
        const warn = console.warn
        console.warn = (...args) => { window.answers.push(args.map(String).join(' ')); warn(...args) }
        window.consoleErrors = []
        const error = console.error
        console.error = (...args) => { window.consoleErrors.push(args.map(String).join(' ')); error(...args) }""")
    key = session.invoke_key()
    before = driver_stderr_lines(sandbox.logs)
    driver.switch_to.frame(driver.find_element("id", "frame"))
    seen = run(driver, """
        let parentInternals
        try { parentInternals = typeof parent.__SHELL_INTERNALS__ } catch (e) { parentInternals = e.name }
        const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc
        const posted = await probe.post('plugin:event|emit', {...arguments[1], 'Shell-Invoke-Key': arguments[0],
                                                              Origin: location.origin.replace(/:\\d+$/, ':' + arguments[2])},
                                        '{"event":"hostile","payload":"by scheme"}')
        const send = (message) => handler.postMessage(JSON.stringify({cmd: 'plugin:event|emit', callback: 1, error: 2,
                                                                      payload: {event: 'hostile', payload: message},
                                                                      ...(message === 'no key' ? {} : {__SHELL_INVOKE_KEY__: message})}))
        send('no key')
        send('k'.repeat(20))
        await probe.sleep(1000)
        return {internals: typeof window.__SHELL_INTERNALS__, ipc: typeof window.ipc, parentInternals,
                handler: typeof handler, posted: [posted.headers['shell-response'], posted.body]}""",
               key, BRIDGE_HEADERS, settings.page_port)
    # Only the main frame gets the bridge scripts and the invoke key; the
    # frame cannot reach the parent's. The scheme judges the frame by the
    # Origin its engine sends, whatever the request claims.
    assert seen == {"internals": "undefined", "ipc": "undefined", "parentInternals": "SecurityError",
                    "handler": "object", "posted": ["error", f'"{REFUSED}"']}
    # WebKit offers the message handler to every frame, and a script message
    # is judged by the web view's URI: without the invoke key, or with a
    # guessed one, it runs nothing: a message without a key does not parse
    # (reported in the main page's console), one with a wrong key is dropped
    # with one stderr line.
    driver.switch_to.default_content()
    got = run(driver, "await probe.sleep(300); return [window.delivered, window.answers, window.consoleErrors]")
    assert got[:2] == [[], []]
    [console_error] = got[2]
    assert "__SHELL_INVOKE_KEY__" in console_error, console_error
    [line] = driver_stderr_lines(sandbox.logs)[len(before):]
    assert "wrong invoke key" in line
