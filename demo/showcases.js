// Runs every [data-command] showcase through the page module's invoke and
// shows the result or the rejection text.
import { inShell, invoke } from '/api/index.js';

for (const element of document.querySelectorAll('[data-command]')) {
  if (!inShell()) {
    element.textContent = 'no bridge on this page';
    continue;
  }
  element.textContent = 'asking…';
  invoke(element.dataset.command).then(
    (value) => { element.textContent = JSON.stringify(value); element.className = 'yes'; },
    (error) => { element.textContent = `refused: ${error}`; element.className = 'no'; });
}
