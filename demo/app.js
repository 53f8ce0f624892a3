'use strict';

// Fills the demo page: shell detection, engine facts and a live clock. Runs
// the same in the shell and in an ordinary browser; the bridge cards are the
// module scripts beside it.

function show(id, text, className) {
  const element = document.getElementById(id);
  element.textContent = text;
  if (className) element.className = className;
}

function yesNo(id, value) {
  show(id, value ? 'yes' : 'no', value ? 'yes' : 'no');
}

function tick() {
  show('clock', new Date().toLocaleTimeString([], { hour12: false }));
}

function describeViewport() {
  show('viewport', `${window.innerWidth} × ${window.innerHeight} CSS pixels` +
    ` (device pixel ratio ${window.devicePixelRatio})`);
}

function start() {
  yesNo('is-shell', window.isShell === true);
  show('bridge', window.__SHELL_INTERNALS__ ? 'window.__SHELL_INTERNALS__ is present'
                                            : 'not present');
  show('location', window.location.href);
  show('user-agent', navigator.userAgent);
  show('language', navigator.language);
  yesNo('cookies', navigator.cookieEnabled);
  show('loaded-at', `loaded at ${new Date().toLocaleString()}`);
  describeViewport();
  window.addEventListener('resize', describeViewport);
  tick();
  setInterval(tick, 1000);
}

start();

// Tells the development server that the page has loaded (scripts/run-demo.sh
// waits for it); an ordinary web server answers 404, which changes nothing.
window.addEventListener('load', () => {
  fetch('/__dev/loaded', { method: 'POST', cache: 'no-store' }).catch(() => {});
});
