// The host's path separator and path-list delimiter.
(function () {
  'use strict'
  Object.defineProperty(window.__SHELL_INTERNALS__.plugins, 'path', {
    value: { sep: __OSTREL_SLOT_sep__, delimiter: __OSTREL_SLOT_delimiter__ }
  })
})();
