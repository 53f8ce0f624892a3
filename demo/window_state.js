'use strict';

// The window-state card: what the window and webview groups report about the
// main window, read again whenever the window reports a resize or a move.
// The bar at the top of the card is a drag region: a double click on it
// maximises or restores the window, as does the button.
(function () {
  const rows = [
    ['Title', 'plugin:window|title'],
    ['Inner size', 'plugin:window|inner_size'],
    ['Outer size', 'plugin:window|outer_size'],
    ['Inner position', 'plugin:window|inner_position'],
    ['Outer position', 'plugin:window|outer_position'],
    ['Maximised', 'plugin:window|is_maximized'],
    ['Focused', 'plugin:window|is_focused'],
    ['Scale factor', 'plugin:window|scale_factor'],
    ['Theme', 'plugin:window|theme'],
    ['Monitor', 'plugin:window|current_monitor'],
    ['Pointer', 'plugin:window|cursor_position'],
    ['Web view size', 'plugin:webview|webview_size'],
    ['Windows', 'plugin:window|get_all_windows'],
    ['Web views', 'plugin:webview|get_all_webviews']
  ];
  const events = ['shell://resize', 'shell://move'];

  function element(tag, attributes, text) {
    const node = document.createElement(tag);
    Object.assign(node, attributes || {});
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function describe(value) {
    if (value === null || value === undefined) return 'none';
    if (typeof value !== 'object' || Array.isArray(value)) return JSON.stringify(value);
    if ('width' in value) return `${value.width} × ${value.height} px`;
    if ('x' in value) return `${Math.round(value.x)}, ${Math.round(value.y)}`;
    if ('scaleFactor' in value) {
      return `${value.name || 'unnamed'}: ${describe(value.size)} at ${describe(value.position)}, scale ${value.scaleFactor}`;
    }
    return JSON.stringify(value);
  }

  function build(card, internals) {
    const bar = element('div', { className: 'window-state-bar', title: 'double click: maximise or restore' },
      'Drag region: double click to maximise or restore');
    bar.setAttribute('data-shell-drag-region', '');
    Object.assign(bar.style, { padding: '10px 14px', margin: '0 0 14px', borderRadius: '6px', cursor: 'default',
      userSelect: 'none', background: 'rgba(127, 160, 220, 0.18)', border: '1px dashed rgba(127, 160, 220, 0.6)' });
    const toggle = element('button', { type: 'button' }, 'Toggle maximise');
    const refresh = element('button', { type: 'button' }, 'Read again');
    const status = element('p', { className: 'window-state-status' }, 'reading…');
    const list = element('dl');
    const cells = rows.map(([label, cmd]) => {
      const cell = element('dd', {}, '–');
      list.append(element('dt', {}, label), cell);
      return { cmd, cell };
    });
    card.append(element('h2', {}, 'Window state'), bar, toggle, ' ', refresh, list, status);

    let reading = false;
    let again = false;
    async function read(reason) {
      if (reading) { again = true; return; }
      reading = true;
      await Promise.all(cells.map(({ cmd, cell }) => internals.invoke(cmd).then(
        (value) => { cell.textContent = describe(value); cell.className = ''; },
        (error) => { cell.textContent = `refused: ${error}`; cell.className = 'no'; })));
      status.textContent = `read after ${reason} at ${new Date().toLocaleTimeString([], { hour12: false })}`;
      reading = false;
      if (again) { again = false; read('further window events'); }
    }

    toggle.addEventListener('click', () => {
      internals.invoke('plugin:window|internal_toggle_maximize')
        .catch((error) => { status.textContent = `toggle refused: ${error}`; });
    });
    refresh.addEventListener('click', () => read('the button'));
    for (const event of events) {
      const handler = internals.transformCallback((e) => read(e.event), false);
      internals.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler })
        .catch((error) => { status.textContent = `listen refused: ${error}`; });
    }
    read('loading');
  }

  function start() {
    const card = document.getElementById('window-state');
    if (!card) return;
    const internals = window.__SHELL_INTERNALS__;
    if (!internals || typeof internals.invoke !== 'function') {
      card.append(element('h2', {}, 'Window state'), element('p', {}, 'No bridge on this page: open it in the shell.'));
      return;
    }
    build(card, internals);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
