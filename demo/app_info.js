// The app, path, image and resources command groups at work, through the
// page module: fills the #app-info card with the application's facts, a few
// directories and path rules, and an image that is made, measured and closed
// again.
import { BaseDirectory, RgbaImage, app, inShell, path } from '/api/index.js';

const card = document.getElementById('app-info');
if (card) {
  const heading = document.createElement('h2');
  heading.textContent = 'Application, paths and images';
  const list = document.createElement('dl');
  card.append(heading, list);

  // One row: a label and the answer (or refusal) of one call.
  const row = (label, call) => {
    const term = document.createElement('dt');
    term.textContent = label;
    const value = document.createElement('dd');
    value.textContent = inShell() ? 'asking…' : 'no bridge on this page';
    list.append(term, value);
    if (!inShell()) return Promise.resolve(undefined);
    return call().then(
      (answer) => { value.textContent = JSON.stringify(answer); value.className = 'yes'; return answer; },
      (error) => { value.textContent = `refused: ${error}`; value.className = 'no'; return undefined; });
  };

  row('Framework version', app.frameworkVersion);
  row('Bundle type', app.bundleType);
  row('Home directory', () => path.resolveDirectory(BaseDirectory.Home));
  row('App config directory', () => path.resolveDirectory(BaseDirectory.AppConfig, 'settings.json'));
  row('Resource directory', () => path.resolveDirectory(BaseDirectory.Resource, '../icons'));
  row('join(a, ../b, c/)', () => path.join('a', '../b', 'c/'));
  row('normalize(a/./b/../c/)', () => path.normalize('a/./b/../c/'));
  row('extname(/x/file)', () => path.extname('/x/file'));

  // Image round trip: new → size → close → size (now refused).
  (async () => {
    const red = [255, 0, 0, 255];
    const image = await row('New 2 × 2 image',
      () => RgbaImage.create(new Uint8Array([...red, ...red, ...red, ...red]), 2, 2));
    if (image === undefined) return;
    await row('Its size', () => image.size());
    await row('Closed', () => image.close());
    await row('Its size after closing', () => image.size());
  })();
}
