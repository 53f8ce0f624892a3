// The event group's page helper: unregisterListener drops the page callback of
// a listener; the listener record itself stays in the table.
(function () {
  'use strict'
  const listenersObject = __OSTREL_SLOT_listeners_object__

  function unregisterListener(event, eventId) {
    const table = window[listenersObject]
    const listeners = table && table[event]
    const record = listeners && listeners[eventId]
    if (record) {
      window.__SHELL_INTERNALS__.unregisterCallback(record.handlerId)
    }
  }

  Object.defineProperty(window, '__SHELL_EVENT_PLUGIN_INTERNALS__', {
    value: { unregisterListener }
  })
})();
