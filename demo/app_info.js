'use strict';

// The app, path, image and resources command groups at work: fills the
// #app-info card with the application's facts, a few directories and path
// rules, and an image that is made, measured and closed again.
(() => {
  const card = document.getElementById('app-info');
  if (!card) return;
  const internals = window.__SHELL_INTERNALS__;
  const invoke = internals && typeof internals.invoke === 'function' ? internals.invoke : null;

  const heading = document.createElement('h2');
  heading.textContent = 'Application, paths and images';
  const list = document.createElement('dl');
  card.append(heading, list);

  // One row: a label and the answer (or refusal) of one invoke.
  function row(label, cmd, args) {
    const term = document.createElement('dt');
    term.textContent = label;
    const value = document.createElement('dd');
    value.textContent = invoke ? 'asking…' : 'no bridge on this page';
    list.append(term, value);
    if (!invoke) return Promise.resolve(undefined);
    return invoke(cmd, args).then(
      (answer) => { value.textContent = JSON.stringify(answer); value.className = 'yes'; return answer; },
      (error) => { value.textContent = `refused: ${error}`; value.className = 'no'; return undefined; });
  }

  row('Framework version', 'plugin:app|framework_version');
  row('Bundle type', 'plugin:app|bundle_type');
  row('Home directory', 'plugin:path|resolve_directory', { directory: 21 });
  row('App config directory', 'plugin:path|resolve_directory', { directory: 13, path: 'settings.json' });
  row('Resource directory', 'plugin:path|resolve_directory', { directory: 11, path: '../icons' });
  row('join(a, ../b, c/)', 'plugin:path|join', { paths: ['a', '../b', 'c/'] });
  row('normalize(a/./b/../c/)', 'plugin:path|normalize', { path: 'a/./b/../c/' });
  row('extname(/x/file)', 'plugin:path|extname', { path: '/x/file' });

  // Image round trip: new → size → close → size (now refused).
  (async () => {
    const red = [255, 0, 0, 255];
    const rid = await row('New 2 × 2 image', 'plugin:image|new',
                          { rgba: [...red, ...red, ...red, ...red], width: 2, height: 2 });
    if (rid === undefined) return;
    await row('Its size', 'plugin:image|size', { rid });
    await row('Closed', 'plugin:resources|close', { rid });
    await row('Its size after closing', 'plugin:image|size', { rid });
  })();
})();
