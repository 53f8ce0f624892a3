// The page's event dispatcher: the host calls it with an event and the ids of
// the listeners it is for; each listener found in this page's table runs.
(function () {
  'use strict'
  const listenersObject = __OSTREL_SLOT_listeners_object__
  const dispatchFunction = __OSTREL_SLOT_listeners_function__

  Object.defineProperty(window, dispatchFunction, {
    value: (eventData, ids) => {
      const table = window[listenersObject]
      const listeners = (table && table[eventData.event]) || []
      for (const id of ids) {
        const record = listeners[id]
        if (record) {
          eventData.id = id
          window.__SHELL_INTERNALS__.runCallback(record.handlerId, eventData)
        }
      }
    }
  })
})();
