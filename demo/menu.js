'use strict';

// The menu command group at work: fills the #menu-demo card with buttons
// that put a menu bar above the page (a menu of the page's own, or the
// default Edit/Window/Help menu), a box whose right-click opens a context
// menu, and a log of the items activated.
(() => {
  const card = document.getElementById('menu-demo');
  if (!card) return;
  const internals = window.__SHELL_INTERNALS__;
  const invoke = internals && typeof internals.invoke === 'function' ? internals.invoke : null;

  const heading = document.createElement('h2');
  heading.textContent = 'Menus';
  const buttons = document.createElement('p');
  const target = document.createElement('p');
  target.textContent = invoke ? 'Right-click here for a context menu.' : 'no bridge on this page';
  target.style.cssText = 'border: 1px dashed currentColor; padding: 1em; text-align: center';
  const log = document.createElement('ol');
  card.append(heading, buttons, target, log);

  function note(text, ok = true) {
    const entry = document.createElement('li');
    entry.textContent = text;
    entry.className = ok ? 'yes' : 'no';
    log.prepend(entry);
    while (log.children.length > 8) log.lastChild.remove();
  }
  if (!invoke) return;

  // Activations arrive over a channel as { message: id, index }.
  const handler = '__CHANNEL__:' + internals.transformCallback(
    (value) => { if (value && 'message' in value) note(`activated: ${value.message}`); }, false);
  const menu = (command, args) => invoke('plugin:menu|' + command, args)
    .catch((error) => { note(`${command} refused: ${error}`, false); throw error; });
  const make = (kind, options) => menu('new', { kind, options, handler });

  async function ownMenu() {
    const [file] = await make('Submenu', { text: '&File', items: [
      { id: 'new', text: '&New', accelerator: 'CmdOrCtrl+N', handler },
      { id: 'open', text: '&Open…', accelerator: 'CmdOrCtrl+O', handler },
      { item: 'Separator' },
      { id: 'autosave', text: 'Auto&save', checked: true, handler },
    ] });
    const [view] = await make('Submenu', { text: '&View', items: [
      { id: 'folder', text: 'Show folder', icon: 'Folder', handler },
      { item: 'Fullscreen' },
      { item: { About: { name: 'Ostrel demo', version: '1.27.1', comments: 'Made by the page.' } } },
    ] });
    const [rid] = await make('Menu', { id: 'demo-bar' });
    await menu('append', { rid, kind: 'Menu', items: [[file, 'Submenu'], [view, 'Submenu']] });
    return rid;
  }

  function button(label, action) {
    const element = document.createElement('button');
    element.textContent = label;
    element.addEventListener('click', () => action().catch(() => {}));
    buttons.append(element, ' ');
  }

  button('Menu bar of the page', async () => {
    const replaced = await menu('set_as_window_menu', { rid: await ownMenu() });
    note(`menu bar set; replaced ${JSON.stringify(replaced)}`);
  });
  button('Default menu bar', async () => {
    const [rid] = await menu('create_default', {});
    const replaced = await menu('set_as_window_menu', { rid });
    note(`default menu set; replaced ${JSON.stringify(replaced)}`);
  });

  let context = null;
  target.addEventListener('contextmenu', async (event) => {
    event.preventDefault();
    if (!context) {
      [context] = await make('Menu', { items: [
        { id: 'copy-link', text: 'Copy link', handler },
        { id: 'inspect', text: 'Inspect', enabled: false, handler },
        { item: 'SelectAll' },
      ] });
    }
    await menu('popup', { rid: context, kind: 'Menu' }).catch(() => {});
  });
})();
