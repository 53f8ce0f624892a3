"""Menus by keyboard: a menu bar the page made, driven by keys typed through
the display server (X11, and a Wayland compositor in tests/e2e/wayland/run.sh)
as the user types them: an item's accelerator, F10 and the arrow keys, and
a submenu's mnemonic each activate the item, whose activation reaches the
page over the item's channel."""
import pytest

from conftest import START_TIMEOUT
from support.bridge import bridge_page, run, wait_until
from support.menus import MENU_BAR

# Keys typed, and the item whose activation they make.
PATHS = [
    (["ctrl+s"], "save"),
    (["F10", "Down", "Return"], "open"),             # F10 opens the bar's first menu
    (["F10", "Right", "Down", "Down", "Return"], "paste"),
    (["alt+e", "Return"], "copy"),                   # a mnemonic opens its menu on the first item
    (["F10", "Escape", "alt+f", "Down", "Return"], "save"),  # Escape closes the bar unused
]


@pytest.mark.parametrize("command", ["set_as_window_menu", "set_as_app_menu"])
def test_the_menu_bar_works_from_the_keyboard(command, automation, page_server, settings, windows, keyboard):
    page_server.add("/", bridge_page(title="menu keys"))
    session = automation()
    driver = session.driver
    driver.get(settings.page_url)
    window = windows.wait_for_window({session.shell_pid}, START_TIMEOUT)
    assert run(driver, MENU_BAR, command) is None
    keyboard.focus(window.id)
    # Straight away: the bar's keys work as soon as it is there.
    for index, (keys, item) in enumerate(PATHS):
        keyboard.press(*keys)
        found = wait_until(lambda: (lambda a: a if len(a) > index else None)(run(driver, "return window.activations")),
                           START_TIMEOUT, f"{' '.join(keys)} to activate {item}")
        assert found == [{"message": i, "index": n} for n, (_, i) in enumerate(PATHS[:index + 1])], keys
