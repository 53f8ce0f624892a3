// Turns a payload into the body of a request: bytes travel as they are, every
// other value as JSON text.
//
// The sender also encodes its script messages, which carry the invoke key,
// with this function. It therefore calls only what it took when the script was
// injected, before any page script ran, and asks nothing of a value that page
// code could answer (no instanceof, which would hand the value to a
// Symbol.hasInstance of the page's making).
//
// A Uint8Array or ArrayBuffer inside a JSON payload becomes an array of its
// byte values. JSON.stringify would call the replacer once for every one of
// those numbers, which blocks the page for seconds on an image of a few
// megabytes; so the replacer puts a placeholder string in its place, and the
// digits are written into the UTF-8 text afterwards, straight from the bytes.
(function () {
  'use strict'
  const apply = Reflect.apply
  const stringify = JSON.stringify
  const isArray = Array.isArray
  const isView = ArrayBuffer.isView
  const fromEntries = Object.fromEntries
  const isPrototypeOf = Object.prototype.isPrototypeOf
  const indexOf = String.prototype.indexOf
  const slice = String.prototype.slice
  const charCodeAt = String.prototype.charCodeAt
  const Bytes = Uint8Array
  const Words = Uint32Array
  const typedArrayPrototype = Object.getPrototypeOf(Uint8Array.prototype)
  const byteCount = Object.getOwnPropertyDescriptor(typedArrayPrototype, 'length').get
  const setBytes = typedArrayPrototype.set
  const subarray = typedArrayPrototype.subarray
  const random = crypto
  const randomValues = random.getRandomValues
  const utf8Encode = TextEncoder.prototype.encode
  const utf8Decode = TextDecoder.prototype.decode
  const encoder = new TextEncoder()
  const decoder = new TextDecoder()
  const mapPrototype = Map.prototype
  const bytesPrototype = Uint8Array.prototype
  const bufferPrototype = ArrayBuffer.prototype

  // For each byte value, its decimal digits and a comma as up to four
  // characters packed into one number (the first in the lowest byte), and how
  // many characters that is.
  const digitWords = new Words(256)
  const digitLengths = new Bytes(256)
  for (let value = 0; value < 256; value++) {
    const text = `${value},`
    for (let i = 0; i < text.length; i++) {
      digitWords[value] |= apply(charCodeAt, text, [i]) << (8 * i)
    }
    digitLengths[value] = text.length
  }

  // What `value instanceof <class>` answers for the built-in class.
  function inherits(prototype, value) {
    return apply(isPrototypeOf, prototype, [value])
  }

  // Writes `bytes` as a JSON array of numbers into `out` from `at` on, and
  // answers where it ended. `out` has room for four characters per byte and
  // the two brackets.
  function writeByteArray(out, at, bytes) {
    const count = apply(byteCount, bytes, [])
    let o = at
    out[o++] = 0x5b // [
    for (let i = 0; i < count; i++) {
      const value = bytes[i]
      const word = digitWords[value]
      out[o] = word & 0xff
      out[o + 1] = (word >>> 8) & 0xff
      out[o + 2] = (word >>> 16) & 0xff
      out[o + 3] = word >>> 24
      o += digitLengths[value]
    }
    if (count > 0) {
      o-- // the last comma
    }
    out[o++] = 0x5d // ]
    return o
  }

  // A list without a prototype: storing into it runs no setter that page code
  // put on Array.prototype or Object.prototype.
  function list() {
    return { __proto__: null, length: 0 }
  }

  // The UTF-8 text of `text`, in which each quoted placeholder `"<tag><n>"`
  // stands for the n-th byte source in `sources`, with the sources' bytes
  // written as arrays of numbers in their place.
  function withByteArrays(text, tag, sources) {
    const pieces = list()
    let room = 0
    let from = 0
    for (let n = 0; n < sources.length; n++) {
      const placeholder = `"${tag}${n}"`
      const at = apply(indexOf, text, [placeholder, from])
      if (at === -1) {
        throw new TypeError('a byte array of the payload went missing while it was written')
      }
      const piece = apply(utf8Encode, encoder, [apply(slice, text, [from, at])])
      pieces[n] = piece
      room += apply(byteCount, piece, []) + 4 * apply(byteCount, sources[n], []) + 2
      from = at + placeholder.length
    }
    const last = apply(utf8Encode, encoder, [apply(slice, text, [from])])
    const out = new Bytes(room + apply(byteCount, last, []))
    let o = 0
    for (let n = 0; n < sources.length; n++) {
      apply(setBytes, out, [pieces[n], o])
      o = writeByteArray(out, o + apply(byteCount, pieces[n], []), sources[n])
    }
    apply(setBytes, out, [last, o])
    return apply(subarray, out, [0, o + apply(byteCount, last, [])])
  }

  // The JSON text of `payload`, as a string or (when it holds byte arrays) as
  // UTF-8 bytes; `asText` asks for a string in either case.
  function json(payload, asText) {
    // Per call: a getter or method that the encoding runs may send a request
    // of its own, which encodes its own payload meanwhile.
    const sources = list()
    let tag = null
    function replacer(_key, value) {
      if (value === null || (typeof value !== 'object' && typeof value !== 'function')) {
        return value
      }
      if (inherits(mapPrototype, value)) {
        return apply(fromEntries, undefined, [value.entries()])
      }
      const bytes = inherits(bytesPrototype, value) ? value : inherits(bufferPrototype, value) ? new Bytes(value) : null
      if (bytes !== null) {
        if (tag === null) {
          // No string of the payload can hold it: the page cannot know it.
          const words = apply(randomValues, random, [new Words(4)])
          tag = `bytes-${words[0]}-${words[1]}-${words[2]}-${words[3]}-`
        }
        sources[sources.length] = bytes
        return `${tag}${sources.length++}`
      }
      if (typeof value === 'object' && typeof value.__SHELL_TO_IPC_KEY__ === 'function') {
        return value.__SHELL_TO_IPC_KEY__()
      }
      return value
    }
    const text = apply(stringify, undefined, [payload, replacer])
    if (sources.length === 0) {
      return text
    }
    const utf8 = withByteArrays(text, tag, sources)
    return asText ? apply(utf8Decode, decoder, [utf8]) : utf8
  }

  return function encodePayload(value, asText = false) {
    if (inherits(bufferPrototype, value) || isView(value) || isArray(value)) {
      return { contentType: 'application/octet-stream', data: value }
    }
    return { contentType: 'application/json', data: json(value, asText) }
  }
})()
