// The bridge as the page sees it: invoke, channels and stored resources.
// Everything here goes through window.__SHELL_INTERNALS__, which the shell
// injects into every page it shows; nothing is cached, so a module loaded
// before the bridge exists (or in tests, against a stand-in) still works.

/** The bridge contract this module is written against: what plugin:app|framework_version answers. */
export const FRAMEWORK_VERSION = '2.10.3'

const NO_BRIDGE = 'no shell bridge on this page: it is not shown by the shell'

function internals() {
  return globalThis.__SHELL_INTERNALS__
}

/** Whether the page is shown by the shell (the bridge is there). */
export function inShell() {
  const bridge = internals()
  return globalThis.isShell === true && bridge !== undefined && typeof bridge.invoke === 'function'
}

/**
 * Runs a command of the shell. Resolves with its result; rejects with the
 * failure the bridge reports, which is a string (for example
 * "Command plugin:window|set_title not allowed by ACL").
 */
export function invoke(cmd, args, options) {
  const bridge = internals()
  if (bridge === undefined || typeof bridge.invoke !== 'function') {
    return Promise.reject(NO_BRIDGE)
  }
  return bridge.invoke(cmd, args === undefined ? {} : args, options)
}

/** invoke without the command table's types, for keys it does not know. */
export const invokeUnchecked = invoke

// Registers a page function with the bridge; answers its callback id.
export function registerCallback(callback, once = false) {
  const bridge = internals()
  if (bridge === undefined) {
    throw new TypeError(NO_BRIDGE)
  }
  return bridge.transformCallback(callback, once)
}

export function unregisterCallback(id) {
  const bridge = internals()
  if (bridge !== undefined) {
    bridge.unregisterCallback(id)
  }
}

const CHANNEL_PREFIX = '__CHANNEL__:'

/**
 * A stream of values from the shell to a page function. Pass the channel as
 * a command argument (a menu item's handler); the shell sends it values as
 * `{ message, index }` and, when it drops the channel, `{ end: true, index }`.
 * Values are handed to `onmessage` in the order the shell sent them, even
 * when a large one (fetched separately) arrives after a later small one;
 * `onend` runs once every value before the end has been handed on.
 */
export class Channel {
  #id
  #next = 0
  #waiting = new Map()
  #end = null
  #closed = false

  constructor(onmessage) {
    /** Called with each value, in order. */
    this.onmessage = onmessage || null
    /** Called once when the shell has dropped the channel. */
    this.onend = null
    this.#id = registerCallback((data) => this.#receive(data), false)
  }

  /** The callback id the shell sends to. */
  get id() {
    return this.#id
  }

  /** Whether the end has been handed on, or the page closed the channel. */
  get closed() {
    return this.#closed
  }

  #receive(data) {
    if (this.#closed || data === null || typeof data !== 'object' || typeof data.index !== 'number') {
      return
    }
    if (data.end === true) {
      this.#end = data.index
    } else {
      this.#waiting.set(data.index, data.message)
    }
    while (this.#waiting.has(this.#next)) {
      const message = this.#waiting.get(this.#next)
      this.#waiting.delete(this.#next)
      this.#next += 1
      if (this.onmessage) {
        this.onmessage(message)
      }
    }
    if (this.#end !== null && this.#next >= this.#end) {
      this.close()
      if (this.onend) {
        this.onend()
      }
    }
  }

  /** Stops receiving: later values are dropped. */
  close() {
    if (!this.#closed) {
      this.#closed = true
      this.#waiting.clear()
      unregisterCallback(this.#id)
    }
  }

  /** The channel as a command argument. */
  toString() {
    return `${CHANNEL_PREFIX}${this.#id}`
  }

  toJSON() {
    return this.toString()
  }

  __SHELL_TO_IPC_KEY__() {
    return this.toString()
  }
}

/** An object the page made in the shell (an image, a menu, a menu item), named by its resource id. */
export class Resource {
  #rid

  constructor(rid) {
    this.#rid = rid
  }

  /** The resource id. */
  get rid() {
    return this.#rid
  }

  /** Removes the object from the shell's store; the id is invalid afterwards. */
  close() {
    return closeResource(this.#rid)
  }
}

/** Removes a stored object by its resource id (plugin:resources|close). */
export function closeResource(rid) {
  return invoke('plugin:resources|close', { rid })
}
