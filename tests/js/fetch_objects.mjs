// Headers and Response for the test page, written to the Fetch standard as
// WebKit implements it. The page cannot use node's own: their behaviour
// depends on the undici that node carries, and Debian 12's node 18 (undici
// 5.15) gives every Headers iterator a prototype of its own, so the `next`
// that the sender takes from one iterator at document start refuses the
// next one. In WebKit, as the standard has it, all Headers iterators share
// one prototype.

const httpWhitespace = /^[\t\n\r ]+|[\t\n\r ]+$/g
const token = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/

function headerName(name) {
  const text = String(name)
  if (!token.test(text)) {
    throw new TypeError(`Headers: invalid header name ${JSON.stringify(text)}`)
  }
  return text.toLowerCase()
}

function headerValue(value) {
  const text = String(value).replace(httpWhitespace, '')
  if (/[\0\n\r]/.test(text)) {
    throw new TypeError(`Headers: invalid header value ${JSON.stringify(text)}`)
  }
  return text
}

const iteratorPrototype = Object.create(Object.getPrototypeOf(Object.getPrototypeOf([][Symbol.iterator]())))
const iteratorState = new WeakMap()

Object.defineProperty(iteratorPrototype, 'next', {
  writable: true,
  configurable: true,
  value: function next() {
    const state = iteratorState.get(this)
    if (!state) {
      throw new TypeError("'next' called on an object that is not a Headers iterator")
    }
    if (state.index >= state.pairs.length) {
      return { value: undefined, done: true }
    }
    const [name, value] = state.pairs[state.index++]
    const result = state.kind === 'key' ? name : state.kind === 'value' ? value : [name, value]
    return { value: result, done: false }
  }
})
Object.defineProperty(iteratorPrototype, Symbol.toStringTag, { value: 'Headers Iterator', configurable: true })

const lists = new WeakMap()

function listOf(headers) {
  const list = lists.get(headers)
  if (!list) {
    throw new TypeError('Illegal invocation: not a Headers object')
  }
  return list
}

export class Headers {
  constructor(init) {
    lists.set(this, new Map())
    if (init === undefined || init === null) {
      return
    }
    if (typeof init !== 'object') {
      throw new TypeError('Headers: the init value must be an object')
    }
    if (typeof init[Symbol.iterator] === 'function') {
      for (const pair of init) {
        const entry = [...pair]
        if (entry.length !== 2) {
          throw new TypeError('Headers: each init entry must be a name and a value')
        }
        this.append(entry[0], entry[1])
      }
    } else {
      for (const name of Object.keys(init)) {
        this.append(name, init[name])
      }
    }
  }

  append(name, value) {
    const list = listOf(this)
    const key = headerName(name)
    const text = headerValue(value)
    list.set(key, list.has(key) ? `${list.get(key)}, ${text}` : text)
  }

  set(name, value) {
    listOf(this).set(headerName(name), headerValue(value))
  }

  get(name) {
    const value = listOf(this).get(headerName(name))
    return value === undefined ? null : value
  }

  has(name) {
    return listOf(this).has(headerName(name))
  }

  delete(name) {
    listOf(this).delete(headerName(name))
  }

  forEach(callback, thisArg) {
    for (const [name, value] of this.entries()) {
      Reflect.apply(callback, thisArg, [value, name, this])
    }
  }

  entries() {
    return makeIterator(this, 'key+value')
  }

  keys() {
    return makeIterator(this, 'key')
  }

  values() {
    return makeIterator(this, 'value')
  }

  [Symbol.iterator]() {
    return this.entries()
  }
}

// The pairs are sorted by name when the iterator is made, as the standard's
// "sort and combine" does.
function makeIterator(headers, kind) {
  const pairs = [...listOf(headers).entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
  const iterator = Object.create(iteratorPrototype)
  iteratorState.set(iterator, { pairs, index: 0, kind })
  return iterator
}

function bodyBytes(body) {
  if (body === undefined || body === null) {
    return new Uint8Array(0)
  }
  if (typeof body === 'string') {
    return new TextEncoder().encode(body)
  }
  // The page's own realm makes its buffers: instanceof would not know them.
  if (Object.prototype.toString.call(body) === '[object ArrayBuffer]') {
    return new Uint8Array(body.slice(0))
  }
  if (ArrayBuffer.isView(body)) {
    return new Uint8Array(body.buffer.slice(body.byteOffset, body.byteOffset + body.byteLength))
  }
  throw new TypeError('Response: unsupported body in the test page')
}

const responses = new WeakMap()

function stateOf(response) {
  const state = responses.get(response)
  if (!state) {
    throw new TypeError('Illegal invocation: not a Response object')
  }
  return state
}

function consume(response) {
  const state = stateOf(response)
  if (state.used) {
    return Promise.reject(new TypeError('Response: the body was read already'))
  }
  state.used = true
  return Promise.resolve(state.bytes)
}

export class Response {
  constructor(body = null, init = {}) {
    responses.set(this, {
      bytes: bodyBytes(body),
      headers: new Headers(init.headers),
      status: init.status === undefined ? 200 : init.status,
      used: false
    })
  }

  get headers() {
    return stateOf(this).headers
  }

  get status() {
    return stateOf(this).status
  }

  get ok() {
    const { status } = stateOf(this)
    return status >= 200 && status <= 299
  }

  get bodyUsed() {
    return stateOf(this).used
  }

  arrayBuffer() {
    return consume(this).then((bytes) => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength))
  }

  text() {
    return consume(this).then((bytes) => new TextDecoder().decode(bytes))
  }

  json() {
    return this.text().then((text) => JSON.parse(text))
  }
}
