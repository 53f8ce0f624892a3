"""Menus the page makes: a window's menu bar above the web view, a context
menu, items activated with the pointer reaching the page over their channel,
and the commands' kind checks."""
import re
import time

import pytest

from conftest import START_TIMEOUT
from support.bridge import driver_stderr_lines, run, wait_until
from support.processes import ORPHANED_LOAD_REPORT
from support.window_commands import call, open_shell
from support.xwindows import x_tool


# A line that one of WebKit's own processes wrote (under automation, the web
# process reports an inspector server it could not reach); the driver's log
# holds them beside the program's own.
WEBKIT_PROCESS_LINE = re.compile(r"^(\*\* )?\(WebKit\w*Process:\d+\)")


@pytest.fixture(autouse=True)
def quiet_program(sandbox):
    """The program writes nothing on standard error while menus are made,
    shown and used (GTK's warnings included)."""
    yield
    output = "\n".join(driver_stderr_lines(sandbox.logs)) + "\n"
    lines = output.replace(ORPHANED_LOAD_REPORT, "").splitlines()
    assert [line for line in lines if line.strip() and not WEBKIT_PROCESS_LINE.match(line)] == []

# A page callback that records channel messages, and a helper that makes a
# menu object and answers [rid, id]. Made once per page.
SETUP = """
  if (!window.activations) {
    window.activations = []
    window.handler = '__CHANNEL__:' + __SHELL_INTERNALS__.transformCallback((m) => window.activations.push(m), false)
    window.make = (kind, options) => __SHELL_INTERNALS__.invoke('plugin:menu|new', {kind, options, handler})
  }
"""


def menu_call(driver, command, args):
    return call(driver, "plugin:menu|" + command, args)


def activations(driver):
    return run(driver, "return window.activations")


def click(xvfb, window, x, y):
    x_tool(xvfb, "xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", "1")


def make_file_menu(driver):
    """A menu with a File submenu holding Open and Save; answers the menu's
    [rid, id] and the web view's height before the bar is shown."""
    return run(driver, SETUP + """
        const [fileRid] = await make('Submenu', {text: 'File', items: [
            {id: 'open', text: 'Open', handler}, {id: 'save', text: 'Save', accelerator: 'Ctrl+S', handler}]})
        const menu = await make('Menu', {id: 'bar'})
        await __SHELL_INTERNALS__.invoke('plugin:menu|append', {rid: menu[0], kind: 'Menu',
                                                                items: [[fileRid, 'Submenu']]})
        return {menu, height: window.innerHeight}""")


def test_window_menu_bar_takes_its_height_and_an_item_click_reaches_the_page(
        automation, page_server, settings, xvfb, window_manager, xwindows):
    shell = open_shell(automation, page_server, settings, xwindows)
    made = make_file_menu(shell.driver)
    rid, menu_id = made["menu"]
    assert menu_id == "bar"
    assert menu_call(shell.driver, "set_as_window_menu", {"rid": rid}) == {"ok": None}
    height = wait_until(lambda: (h := run(shell.driver, "return window.innerHeight")) < made["height"] and h,
                        what="the web view to shrink by the menu bar")
    bar = made["height"] - height
    assert 10 <= bar <= 60

    click(xvfb, shell.window, 15, bar // 2)        # File
    xwindows.wait_for_popup(START_TIMEOUT)
    click(xvfb, shell.window, 30, bar + 12)        # its first item, Open
    wait_until(lambda: activations(shell.driver), what="the activation to reach the page")
    time.sleep(0.3)
    assert activations(shell.driver) == [{"message": "open", "index": 0}]

    # The item's accelerator works while the window has the focus.
    x_tool(xvfb, "xdotool", "windowactivate", "--sync", str(shell.window))
    x_tool(xvfb, "xdotool", "key", "ctrl+s")
    wait_until(lambda: len(activations(shell.driver)) == 2, what="Ctrl+S to activate Save")
    assert activations(shell.driver)[1] == {"message": "save", "index": 1}

    # A second window menu replaces the first, which comes back under a new id.
    other = run(shell.driver, SETUP + "return await make('Menu', {id: 'other', items: [{text: 'Help', items: []}]})")
    replaced = menu_call(shell.driver, "set_as_window_menu", {"rid": other[0], "window": "main"})
    assert replaced["ok"][1] == "bar" and replaced["ok"][0] != rid
    assert menu_call(shell.driver, "set_as_window_menu", {"rid": other[0], "window": "nowhere"}) == {"ok": None}
    time.sleep(0.3)
    assert run(shell.driver, "return window.innerHeight") == height


def test_context_menu_at_a_position_sends_the_clicked_item(
        automation, page_server, settings, xvfb, window_manager, xwindows):
    shell = open_shell(automation, page_server, settings, xwindows)
    made = run(shell.driver, SETUP + """
        return await make('Menu', {items: [{id: 'first', text: 'First', handler},
                                           {id: 'second', text: 'Second', handler}]})""")
    answer = menu_call(shell.driver, "popup", {"rid": made[0], "kind": "Menu", "at": {"Physical": {"x": 100, "y": 80}}})
    assert answer == {"ok": None}
    xwindows.wait_for_popup(START_TIMEOUT)
    click(xvfb, shell.window, 130, 90)
    wait_until(lambda: activations(shell.driver), what="the context menu activation")
    assert activations(shell.driver) == [{"message": "first", "index": 0}]
    # A window label that names no window does nothing.
    assert menu_call(shell.driver, "popup", {"rid": made[0], "kind": "Menu", "window": "nowhere"}) == {"ok": None}


def test_kinds_defaults_and_commands_without_effect(automation, page_server, settings, xwindows):
    shell = open_shell(automation, page_server, settings, xwindows)
    driver = shell.driver
    item = run(driver, SETUP + "return await make('MenuItem', {text: 'Plain'})")
    menu = run(driver, SETUP + "return await make('Menu', {})")
    unexpected = {"err": "unexpected menu item kind"}
    assert menu_call(driver, "text", {"rid": menu[0], "kind": "Menu"}) == unexpected
    assert menu_call(driver, "append", {"rid": item[0], "kind": "MenuItem", "items": []}) == unexpected
    assert menu_call(driver, "popup", {"rid": item[0], "kind": "MenuItem"}) == unexpected
    assert menu_call(driver, "text", {"rid": item[0], "kind": "Check"}) == {
        "err": f"The resource id {item[0]} is invalid."}
    assert menu_call(driver, "text", {"rid": item[0], "kind": "MenuItem"}) == {"ok": "Plain"}
    assert menu_call(driver, "set_as_help_menu_for_nsapp", {"rid": 12345}) == {"ok": None}
    assert menu_call(driver, "set_as_windows_menu_for_nsapp", {"rid": menu[0]}) == {"ok": None}
    assert menu_call(driver, "append", {"rid": menu[0], "kind": "Menu", "items": [{"id": "no text"}]}) == {
        "err": "invalid args `items` for command `append`: invalid value: an object with the key `id`, expected a "
               "menu item: an existing item [rid, kind], or an object with `item` (a predefined item) or `text` (a "
               "check item, submenu, icon item or plain item)"}

    default = menu_call(driver, "create_default", {})["ok"]
    items = menu_call(driver, "items", {"rid": default[0], "kind": "Menu"})["ok"]
    assert [(i[2]) for i in items] == ["Submenu"] * 3
    assert [menu_call(driver, "text", {"rid": i[0], "kind": "Submenu"})["ok"] for i in items] == [
        "Edit", "Window", "Help"]
    assert [i[1] for i in items[1:]] == ["__shell_window_menu__", "__shell_help_menu__"]
    edit = menu_call(driver, "items", {"rid": items[0][0], "kind": "Submenu"})["ok"]
    assert [menu_call(driver, "text", {"rid": i[0], "kind": "Predefined"})["ok"] for i in edit] == [
        "Undo", "Redo", "", "Cut", "Copy", "Paste", "Select All"]
    about = menu_call(driver, "get", {"rid": default[0], "kind": "Menu", "id": edit[0][1]})
    assert about["ok"] == edit[0]
    help_items = menu_call(driver, "items", {"rid": items[2][0], "kind": "Submenu"})["ok"]
    assert menu_call(driver, "text", {"rid": help_items[0][0], "kind": "Predefined"}) == {"ok": "About Ostrel"}


def click_first_item(shell, bar):
    """Opens the first menu of the bar and clicks its first item."""
    click(shell.xvfb, shell.window, 15, bar // 2)
    shell.xwindows.wait_for_popup(START_TIMEOUT)
    click(shell.xvfb, shell.window, 30, bar + 12)


def test_app_menu_follows_changes_and_gives_way_to_a_window_menu(
        automation, page_server, settings, xvfb, window_manager, xwindows):
    shell = open_shell(automation, page_server, settings, xwindows)
    shell.xvfb = xvfb
    shell.xwindows = xwindows
    driver = shell.driver
    made = run(driver, SETUP + """
        const app = await make('Menu', {id: 'app', items: [
            {text: 'File', items: [{id: 'auto', text: 'Autosave', checked: false, handler}]}]})
        return {app, height: window.innerHeight}""")
    app_rid = made["app"][0]
    assert menu_call(driver, "set_as_app_menu", {"rid": app_rid}) == {"ok": None}
    height = wait_until(lambda: (h := run(driver, "return window.innerHeight")) < made["height"] and h,
                        what="the application menu bar")
    bar = made["height"] - height
    check_rid = menu_call(driver, "get", {"rid": app_rid, "kind": "Menu", "id": "auto"})["ok"][0]

    # Clicking the check item toggles it and tells the page.
    click_first_item(shell, bar)
    wait_until(lambda: activations(driver), what="the check item's activation")
    assert activations(driver) == [{"message": "auto", "index": 0}]
    assert menu_call(driver, "is_checked", {"rid": check_rid}) == {"ok": True}

    # A submenu put in front of the shown menu appears in the bar at once.
    prepended = run(driver, SETUP + """
        return await __SHELL_INTERNALS__.invoke('plugin:menu|prepend', {rid: %d, kind: 'Menu', items: [
            {text: 'Go', items: [{id: 'go-home', text: 'Home', handler}]}]})""" % app_rid)
    assert prepended is None
    click_first_item(shell, bar)
    wait_until(lambda: len(activations(driver)) == 2, what="the prepended item's activation")
    assert activations(driver)[1]["message"] == "go-home"

    # A window menu replaces the application menu in its window, and a later
    # application menu leaves that window menu in place.
    own = run(driver, SETUP + """
        return await make('Menu', {id: 'own', items: [{text: 'Own', items: [{id: 'own-item', text: 'Item', handler}]}]})""")
    replaced = menu_call(driver, "set_as_window_menu", {"rid": own[0]})["ok"]
    assert replaced[1] == "app"
    later = run(driver, SETUP + "return await make('Menu', {id: 'later', items: [{text: 'Later', items: []}]})")
    previous = menu_call(driver, "set_as_app_menu", {"rid": later[0]})["ok"]
    assert previous[1] == "app" and previous[0] not in (app_rid, replaced[0])
    click_first_item(shell, bar)
    wait_until(lambda: len(activations(driver)) == 3, what="the window menu's activation")
    assert activations(driver)[2]["message"] == "own-item"
    assert run(driver, "return window.innerHeight") == height


def test_context_menu_at_the_pointer_runs_predefined_items(
        automation, page_server, settings, xvfb, window_manager, xwindows):
    shell = open_shell(automation, page_server, settings, xwindows, body="<p id='text'>Some text to select</p>")
    driver = shell.driver
    made = run(driver, SETUP + "return await make('Menu', {items: [{item: 'SelectAll'}, {item: 'Maximize'}]})")
    assert run(driver, "return String(getSelection())") == ""

    def popup_and_click(row):
        x_tool(xvfb, "xdotool", "mousemove", "--window", str(shell.window), "200", "150")
        time.sleep(0.3)
        assert menu_call(driver, "popup", {"rid": made[0], "kind": "Menu"}) == {"ok": None}
        xwindows.wait_for_popup(START_TIMEOUT)
        click(xvfb, shell.window, 230, 150 + 12 + 26 * row)

    popup_and_click(0)
    assert "Some text to select" in wait_until(lambda: run(driver, "return String(getSelection())"),
                                               what="Select All to select the page")
    popup_and_click(1)
    wait_until(lambda: call(driver, "plugin:window|is_maximized") == {"ok": True}, what="Maximize")


def test_menus_nested_without_end_stop_at_the_limit_and_the_shell_answers(automation, page_server, settings, xwindows):
    """Each new submenu appended to the last one, as a page once did 350,000
    times until looking an item up ended the shell: the append that would
    nest too deep is refused, and the menu and the shell go on answering."""
    shell = open_shell(automation, page_server, settings, xwindows)
    got = run(shell.driver, """
        const I = __SHELL_INTERNALS__
        const submenu = async (options) => (await I.invoke('plugin:menu|new', {kind: 'Submenu', options}))[0]
        const top = await submenu({id: 'top', text: 'Top'})
        const [menu] = await I.invoke('plugin:menu|new', {kind: 'Menu', options: {items: [[top, 'Submenu']]}})
        let last = top, submenus = 1, refused = null
        while (submenus < 350000) {
          const next = await submenu({id: 'level-' + (submenus + 1), text: 'Level'})
          const answer = await probe.settle(I.invoke('plugin:menu|append',
                                                     {rid: last, kind: 'Submenu', items: [[next, 'Submenu']]}))
          if ('err' in answer) { refused = answer.err; break }
          last = next
          submenus++
        }
        const get = (id) => probe.settle(I.invoke('plugin:menu|get', {rid: menu, kind: 'Menu', id}))
        return {submenus, refused, missing: await get('nothing'), deepest: (await get('level-' + submenus)).ok[1],
                shown: await probe.settle(I.invoke('plugin:menu|set_as_window_menu', {rid: menu})),
                title: 'ok' in await probe.settle(I.invoke('plugin:window|title'))}""")
    # The menu and its 63 submenus make 64 levels.
    assert got == {"submenus": 63, "refused": "menus cannot nest more than 64 levels deep",
                   "missing": {"ok": None}, "deepest": "level-63", "shown": {"ok": None}, "title": True}
