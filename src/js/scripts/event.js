// The page's event dispatcher: the host calls it with an event and the ids of
// the listeners it is for; each listener found in this page's table runs.
(function () {
  const listenersObject = '__internal_unstable_listeners_object_id__'
  const dispatchFunction = '__internal_unstable_listeners_function_id__'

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
