// The menu command group at work through the page module: fills the
// #menu-demo card with buttons that put a menu bar above the page (a menu of
// the page's own, or the default Edit/Window/Help menu), a box whose
// right-click opens a context menu, and a log of the items activated.
import { Menu, Submenu, inShell } from '/api/index.js';

const card = document.getElementById('menu-demo');
if (card) {
  const heading = document.createElement('h2');
  heading.textContent = 'Menus';
  const buttons = document.createElement('p');
  const target = document.createElement('p');
  target.textContent = inShell() ? 'Right-click here for a context menu.' : 'no bridge on this page';
  target.style.cssText = 'border: 1px dashed currentColor; padding: 1em; text-align: center';
  const log = document.createElement('ol');
  card.append(heading, buttons, target, log);

  const note = (text, ok = true) => {
    const entry = document.createElement('li');
    entry.textContent = text;
    entry.className = ok ? 'yes' : 'no';
    log.prepend(entry);
    while (log.children.length > 8) log.lastChild.remove();
  };
  const activated = (id) => note(`activated: ${id}`);
  const refused = (what) => (error) => { note(`${what} refused: ${error}`, false); throw error; };

  const ownMenu = async () => {
    const file = await Submenu.create({ text: '&File', items: [
      { id: 'new', text: '&New', accelerator: 'CmdOrCtrl+N', action: activated },
      { id: 'open', text: '&Open…', accelerator: 'CmdOrCtrl+O', action: activated },
      { item: 'Separator' },
      { id: 'autosave', text: 'Auto&save', checked: true, action: activated },
    ] });
    const view = await Submenu.create({ text: '&View', items: [
      { id: 'folder', text: 'Show folder', icon: 'Folder', action: activated },
      { item: 'Fullscreen' },
      { item: { About: { name: 'Ostrel demo', version: '1.27.1', comments: 'Made by the page.' } } },
    ] });
    const bar = await Menu.create({ id: 'demo-bar' });
    await bar.append([file, view]);
    return bar;
  };

  const button = (label, action) => {
    const element = document.createElement('button');
    element.textContent = label;
    element.addEventListener('click', () => action().catch(() => {}));
    buttons.append(element, ' ');
  };

  if (inShell()) {
    button('Menu bar of the page', async () => {
      const replaced = await (await ownMenu()).setAsWindowMenu().catch(refused('set_as_window_menu'));
      note(`menu bar set; replaced ${JSON.stringify(replaced)}`);
    });
    button('Default menu bar', async () => {
      const replaced = await (await Menu.createDefault()).setAsWindowMenu().catch(refused('set_as_window_menu'));
      note(`default menu set; replaced ${JSON.stringify(replaced)}`);
    });

    let context = null;
    target.addEventListener('contextmenu', async (event) => {
      event.preventDefault();
      if (!context) {
        context = await Menu.create({ items: [
          { id: 'copy-link', text: 'Copy link', action: activated },
          { id: 'inspect', text: 'Inspect', enabled: false, action: activated },
          { item: 'SelectAll' },
        ] });
      }
      await context.popup().catch(() => {});
    });
  }
}
