// Marks the page as hosted by the shell and creates the bridge namespace, unless
// something earlier in this page already made one.
(function () {
  'use strict'
  Object.defineProperty(window, 'isShell', { value: true })
  if (window.__SHELL_INTERNALS__ === undefined) {
    Object.defineProperty(window, '__SHELL_INTERNALS__', { value: { plugins: {} } })
  }
})();
