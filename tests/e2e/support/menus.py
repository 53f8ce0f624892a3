"""A menu bar the page makes, for the tests of the menu bar under both
display servers."""

# run(driver, MENU_BAR, command) makes a bar of two submenus with mnemonics,
# File (Open; Save, Ctrl+S) and Edit (Copy, Paste), whose items all report
# to one page callback in window.activations, shows it with
# plugin:menu|<command> (set_as_window_menu or set_as_app_menu) and returns
# once the web view has made room for it.
MENU_BAR = """
  window.activations = []
  const handler = '__CHANNEL__:' + __SHELL_INTERNALS__.transformCallback((m) => window.activations.push(m), false)
  const make = (kind, options) => __SHELL_INTERNALS__.invoke('plugin:menu|new', {kind, options, handler})
  const [file] = await make('Submenu', {text: '_File', items: [
      {id: 'open', text: 'Open', handler}, {id: 'save', text: 'Save', accelerator: 'CmdOrCtrl+S', handler}]})
  const [edit] = await make('Submenu', {text: '&Edit', items: [
      {id: 'copy', text: 'Copy', handler}, {id: 'paste', text: 'Paste', handler}]})
  const [menu] = await make('Menu', {id: 'bar'})
  await __SHELL_INTERNALS__.invoke('plugin:menu|append', {rid: menu, kind: 'Menu',
                                                          items: [[file, 'Submenu'], [edit, 'Submenu']]})
  const height = innerHeight
  await __SHELL_INTERNALS__.invoke('plugin:menu|' + arguments[0], {rid: menu})
  while (innerHeight === height) await new Promise((shown) => setTimeout(shown, 20))
"""
