// Turns a payload into the body of a request: bytes travel as they are, every
// other value as JSON text.
//
// The sender also encodes its script messages, which carry the invoke key,
// with this function. It therefore calls only what it took when the script was
// injected, before any page script ran, and asks nothing of a value that page
// code could answer (no instanceof, which would hand the value to a
// Symbol.hasInstance of the page's making).
(function () {
  const apply = Reflect.apply
  const stringify = JSON.stringify
  const isArray = Array.isArray
  const isView = ArrayBuffer.isView
  const arrayFrom = Array.from
  const fromEntries = Object.fromEntries
  const isPrototypeOf = Object.prototype.isPrototypeOf
  const Bytes = Uint8Array
  const mapPrototype = Map.prototype
  const bytesPrototype = Uint8Array.prototype
  const bufferPrototype = ArrayBuffer.prototype

  // What `value instanceof <class>` answers for the built-in class.
  function inherits(prototype, value) {
    return apply(isPrototypeOf, prototype, [value])
  }

  function replacer(_key, value) {
    if (inherits(mapPrototype, value)) {
      return apply(fromEntries, undefined, [value.entries()])
    }
    if (inherits(bytesPrototype, value)) {
      return apply(arrayFrom, undefined, [value])
    }
    if (inherits(bufferPrototype, value)) {
      return apply(arrayFrom, undefined, [new Bytes(value)])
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
    if (inherits(bufferPrototype, value) || isView(value) || isArray(value)) {
      return { contentType: 'application/octet-stream', data: value }
    }
    return { contentType: 'application/json', data: apply(stringify, undefined, [value, replacer]) }
  }
})()
