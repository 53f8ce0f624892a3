// The window-state card: what the window and web view report about the main
// window, read through the page module again whenever the window reports a
// resize or a move. The bar at the top of the card is a drag region: a
// double click on it maximises or restores the window, as does the button.
import { allWebviews, allWindows, currentWebview, currentWindow, inShell } from '/api/index.js';

const shellWindow = currentWindow();
const webview = currentWebview();
const rows = [
  ['Title', () => shellWindow.title()],
  ['Inner size', () => shellWindow.innerSize()],
  ['Outer size', () => shellWindow.outerSize()],
  ['Inner position', () => shellWindow.innerPosition()],
  ['Outer position', () => shellWindow.outerPosition()],
  ['Maximised', () => shellWindow.isMaximized()],
  ['Focused', () => shellWindow.isFocused()],
  ['Scale factor', () => shellWindow.scaleFactor()],
  ['Theme', () => shellWindow.theme()],
  ['Monitor', () => shellWindow.currentMonitor()],
  ['Pointer', () => shellWindow.cursorPosition()],
  ['Web view size', () => webview.size()],
  ['Windows', async () => (await allWindows()).map((w) => w.label)],
  ['Web views', async () => (await allWebviews()).map((v) => ({ window_label: v.windowLabel, label: v.label }))]
];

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

function build(card) {
  const bar = element('div', { className: 'window-state-bar', title: 'double click: maximise or restore' },
    'Drag region: double click to maximise or restore');
  bar.setAttribute('data-shell-drag-region', '');
  Object.assign(bar.style, { padding: '10px 14px', margin: '0 0 14px', borderRadius: '6px', cursor: 'default',
    userSelect: 'none', background: 'rgba(127, 160, 220, 0.18)', border: '1px dashed rgba(127, 160, 220, 0.6)' });
  const toggle = element('button', { type: 'button' }, 'Toggle maximise');
  const refresh = element('button', { type: 'button' }, 'Read again');
  const status = element('p', { className: 'window-state-status' }, 'reading…');
  const list = element('dl');
  const cells = rows.map(([label, read]) => {
    const cell = element('dd', {}, '–');
    list.append(element('dt', {}, label), cell);
    return { read, cell };
  });
  card.append(element('h2', {}, 'Window state'), bar, toggle, ' ', refresh, list, status);

  let reading = false;
  let again = false;
  async function read(reason) {
    if (reading) { again = true; return; }
    reading = true;
    await Promise.all(cells.map(({ read: query, cell }) => query().then(
      (value) => { cell.textContent = describe(value); cell.className = ''; },
      (error) => { cell.textContent = `refused: ${error}`; cell.className = 'no'; })));
    status.textContent = `read after ${reason} at ${new Date().toLocaleTimeString([], { hour12: false })}`;
    reading = false;
    if (again) { again = false; read('further window events'); }
  }

  toggle.addEventListener('click', () => {
    shellWindow.toggleMaximize().catch((error) => { status.textContent = `toggle refused: ${error}`; });
  });
  refresh.addEventListener('click', () => read('the button'));
  for (const listen of [shellWindow.onResized, shellWindow.onMoved]) {
    listen.call(shellWindow, () => read(listen === shellWindow.onResized ? 'shell://resize' : 'shell://move'))
      .catch((error) => { status.textContent = `listen refused: ${error}`; });
  }
  read('loading');
}

const card = document.getElementById('window-state');
if (card) {
  if (inShell()) {
    build(card);
  } else {
    card.append(element('h2', {}, 'Window state'), element('p', {}, 'No bridge on this page: open it in the shell.'));
  }
}
