// Turns a payload into the body of a request: bytes travel as they are, every
// other value as JSON text.
(function () {
  function replacer(_key, value) {
    if (value instanceof Map) {
      return Object.fromEntries(value.entries())
    }
    if (value instanceof Uint8Array) {
      return Array.from(value)
    }
    if (value instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(value))
    }
    if (
      typeof value === 'object' &&
      value !== null &&
      typeof value.__SHELL_TO_IPC_KEY__ === 'function'
    ) {
      return value.__SHELL_TO_IPC_KEY__()
    }
    return value
  }

  return function encodePayload(value) {
    if (value instanceof ArrayBuffer || ArrayBuffer.isView(value) || Array.isArray(value)) {
      return { contentType: 'application/octet-stream', data: value }
    }
    return { contentType: 'application/json', data: JSON.stringify(value, replacer) }
  }
})()
