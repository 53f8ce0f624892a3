"""Calling bridge commands from a local test page, for the command-group tests.

`open_shell` starts the program through WebDriver and loads a plain page from
the loopback page server (so the page is local and granted the commands).
`invoke` runs `__SHELL_INTERNALS__.invoke` in that page and returns
{"ok": value} or {"err": value}.
"""
from __future__ import annotations

from .pages import page

# An ArrayBuffer result comes back as {"bytes": [...]}, which JSON can carry.
_INVOKE = """
const [cmd, args, done] = arguments;
window.__SHELL_INTERNALS__.invoke(cmd, args).then(
  (value) => done({ok: value instanceof ArrayBuffer ? {bytes: Array.from(new Uint8Array(value))} : value}),
  (reason) => done({err: reason}));
"""


def open_shell(automation, page_server, settings, env=None):
    page_server.add("/", page("commands"))
    driver = automation(env=env).driver
    driver.get(settings.page_url)
    return driver


def invoke(driver, cmd: str, args=None):
    return driver.execute_async_script(_INVOKE, cmd, {} if args is None else args)
