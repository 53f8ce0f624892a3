// The bridge card of the demo: buttons that call commands through the page
// module and show what comes back (a result or the refusal text), and the
// window's own events (move, resize, focus, blur) shown live as the window
// reports them. Outside the shell the card says that there is no bridge.
import { BuiltinEvent, currentWindow, emit, inShell, invoke, invokeUnchecked } from '/api/index.js';

const calls = [
  { label: 'Emit an event', run: () => emit('demo://hello', 'hi'), cmd: 'plugin:event|emit' },
  { label: 'Window title', run: () => currentWindow().title(), cmd: 'plugin:window|title' },
  { label: 'Set the title (not granted)', run: () => invokeUnchecked('plugin:window|set_title', { title: 'x' }),
    cmd: 'plugin:window|set_title' },
  { label: 'Tray (no such group)', run: () => invokeUnchecked('plugin:tray|new'), cmd: 'plugin:tray|new' },
  { label: 'Unknown command', run: () => invokeUnchecked('greet', { name: 'demo' }), cmd: 'greet' },
  { label: 'Bad event name', run: () => invoke('plugin:event|emit', { event: 'has a space' }), cmd: 'plugin:event|emit' }
];
const windowEvents = [BuiltinEvent.Move, BuiltinEvent.Resize, BuiltinEvent.Focus, BuiltinEvent.Blur];

function element(tag, attributes, text) {
  const node = document.createElement(tag);
  Object.assign(node, attributes || {});
  if (text !== undefined) node.textContent = text;
  return node;
}

function describe(payload) {
  if (payload === null || payload === undefined) return '';
  if ('width' in payload) return `${payload.width} × ${payload.height}`;
  if ('x' in payload) return `${payload.x}, ${payload.y}`;
  return JSON.stringify(payload);
}

function build(card) {
  const answer = element('dd', { id: 'bridge-answer' }, 'press a button');
  const buttons = element('div', { className: 'bridge-buttons' });
  for (const call of calls) {
    const button = element('button', { type: 'button' }, call.label);
    button.addEventListener('click', () => {
      answer.textContent = `${call.cmd} …`;
      answer.className = '';
      call.run().then(
        (value) => { answer.textContent = `${call.cmd} → ${JSON.stringify(value)}`; answer.className = 'yes'; },
        (error) => { answer.textContent = `${call.cmd} refused: ${error}`; answer.className = 'no'; });
    });
    buttons.append(button, ' ');
  }

  const list = element('dl');
  list.append(element('dt', {}, 'Call'), element('dd', {}, ''));
  list.lastChild.append(buttons);
  list.append(element('dt', {}, 'Answer'), answer);
  const latest = {};
  for (const name of windowEvents) {
    latest[name] = element('dd', { id: `bridge-${name.slice(8)}` }, 'waiting…');
    list.append(element('dt', {}, name), latest[name]);
  }
  const log = element('ol', { id: 'bridge-log', reversed: true });
  card.append(element('h2', {}, 'Bridge'), list, element('h3', {}, 'Window events, newest first'), log);

  let count = 0;
  const onEvent = (event) => {
    count += 1;
    const time = new Date().toLocaleTimeString([], { hour12: false });
    latest[event.event].textContent = `${describe(event.payload) || 'now'} (at ${time})`;
    const entry = element('li', { value: count }, `${time} ${event.event} ${describe(event.payload)}`);
    log.prepend(entry);
    while (log.children.length > 8) log.lastChild.remove();
  };
  const shellWindow = currentWindow();
  for (const name of windowEvents) {
    shellWindow.listen(name, onEvent)
      .catch((error) => { latest[name].textContent = `listen refused: ${error}`; latest[name].className = 'no'; });
  }
}

const card = document.getElementById('bridge-demo');
if (card) {
  if (inShell()) {
    build(card);
  } else {
    card.append(element('h2', {}, 'Bridge'), element('p', {}, 'No bridge on this page: open it in the shell.'));
  }
}
