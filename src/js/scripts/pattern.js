// The bridge pattern, frozen all the way down so the page cannot change it.
(function () {
  'use strict'
  function deepFreeze(value) {
    for (const key of Reflect.ownKeys(value)) {
      const inner = value[key]
      if ((typeof inner === 'object' && inner !== null) || typeof inner === 'function') {
        deepFreeze(inner)
      }
    }
    return Object.freeze(value)
  }

  Object.defineProperty(window.__SHELL_INTERNALS__, '__SHELL_PATTERN__', {
    value: deepFreeze(__OSTREL_SLOT_pattern__)
  })
})();
