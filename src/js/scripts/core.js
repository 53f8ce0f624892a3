// The bridge's core: file URLs, the callback registry and invoke.
(function () {
  'use strict'
  const osName = __OSTREL_SLOT_os_name__
  const schemeWord = __OSTREL_SLOT_scheme_word__
  const internals = window.__SHELL_INTERNALS__

  function define(name, value) {
    Object.defineProperty(internals, name, { value })
  }

  // Web views that cannot serve custom schemes directly reach them as hosts
  // under http(s)://<protocol>.localhost; Linux serves <protocol>://localhost.
  const schemesAsHosts = osName === 'windows' || osName === 'android'

  define('convertFileSrc', function convertFileSrc(filePath, protocol = 'asset') {
    const path = encodeURIComponent(filePath)
    return schemesAsHosts
      ? `${schemeWord}://${protocol}.localhost/${path}`
      : `${protocol}://localhost/${path}`
  })

  const callbacks = new Map()

  function unregisterCallback(id) {
    callbacks.delete(id)
  }

  // The id is drawn again while the one drawn is in use: with thousands of
  // requests in flight, two random ids meet often enough that an answer
  // would otherwise reach another request's callback.
  function transformCallback(callback, once) {
    let id
    do {
      id = crypto.getRandomValues(new Uint32Array(1))[0]
    } while (callbacks.has(id))
    callbacks.set(id, (data) => {
      if (once) {
        unregisterCallback(id)
      }
      return callback && callback(data)
    })
    return id
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id)
    if (callback) {
      callback(data)
    } else {
      console.warn(
        `[shell] Couldn't find callback id ${id}. This can happen when the page was reloaded ` +
          'while the host was still running an asynchronous operation.'
      )
    }
  }

  // Calls made before the ipc function exists wait here, in order; a timer
  // looks for it every 50 ms.
  const waiting = []
  let waitTimer = null

  function flushWaiting() {
    if (typeof internals.ipc !== 'function') {
      return
    }
    clearInterval(waitTimer)
    for (const { record, reject } of waiting.splice(0)) {
      try {
        internals.ipc(record)
      } catch (e) {
        reject(e)
      }
    }
  }

  function send(record, reject) {
    if (waiting.length === 0 && typeof internals.ipc === 'function') {
      internals.ipc(record)
      return
    }
    waiting.push({ record, reject })
    if (waiting.length === 1) {
      waitTimer = setInterval(flushWaiting, 50)
    }
  }

  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((result) => {
        resolve(result)
        unregisterCallback(error)
      }, true)
      const error = transformCallback((failure) => {
        reject(failure)
        unregisterCallback(callback)
      }, true)
      send({ cmd, callback, error, payload, options }, reject)
    })
  }

  define('transformCallback', transformCallback)
  define('unregisterCallback', unregisterCallback)
  define('runCallback', runCallback)
  define('callbacks', callbacks)
  define('invoke', invoke)
})();
