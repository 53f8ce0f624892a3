// A stand-in for the bridge the shell injects (window.__SHELL_INTERNALS__
// and window.__SHELL_EVENT_PLUGIN_INTERNALS__), for the module's tests. It
// records every invoke and answers from `answers` (command key -> function of
// the arguments; a thrown value becomes the rejection, as the bridge rejects
// with its message). Like the shell it keeps a listener table and delivers
// emits to the page callbacks of the listeners the emission reaches.

export class FakeBridge {
  constructor(answers = {}) {
    this.calls = []
    this.answers = answers
    this.callbacks = new Map()
    this.listeners = new Map() // event id -> { event, target, handlerId }
    this.unregistered = []
    this.nextEventId = 0
    this.nextCallbackId = 1000
    const bridge = this
    this.internals = {
      plugins: { path: { sep: '/', delimiter: ':' } },
      metadata: { currentWindow: { label: 'main' }, currentWebview: { label: 'main' } },
      callbacks: this.callbacks,
      transformCallback(callback, once) {
        const id = bridge.nextCallbackId++
        bridge.callbacks.set(id, (data) => {
          if (once) bridge.callbacks.delete(id)
          return callback && callback(data)
        })
        return id
      },
      unregisterCallback(id) {
        bridge.callbacks.delete(id)
      },
      runCallback(id, data) {
        const callback = bridge.callbacks.get(id)
        if (callback) callback(data)
      },
      invoke(cmd, payload = {}, options) {
        // What the payload encoder sends: the JSON text, read back.
        const args = JSON.parse(JSON.stringify(payload, (key, value) =>
          value instanceof Uint8Array ? Array.from(value)
            : value && typeof value.__SHELL_TO_IPC_KEY__ === 'function' ? value.__SHELL_TO_IPC_KEY__() : value))
        bridge.calls.push({ cmd, args, raw: payload, options })
        return new Promise((resolve, reject) => {
          queueMicrotask(() => {
            try {
              resolve(bridge.answer(cmd, args))
            } catch (failure) {
              reject(failure)
            }
          })
        })
      }
    }
    this.eventInternals = {
      unregisterListener(event, eventId) {
        bridge.unregistered.push([event, eventId])
        const record = bridge.listeners.get(eventId)
        if (record && record.event === event) bridge.internals.unregisterCallback(record.handlerId)
      }
    }
  }

  answer(cmd, args) {
    if (cmd in this.answers) return this.answers[cmd](args)
    switch (cmd) {
      case 'plugin:event|listen': {
        const eventId = this.nextEventId++
        this.listeners.set(eventId, { event: args.event, target: args.target, handlerId: args.handler, live: true })
        return eventId
      }
      case 'plugin:event|unlisten': {
        const record = this.listeners.get(args.eventId)
        if (record && record.event === args.event) record.live = false
        return null
      }
      case 'plugin:event|emit':
        this.deliver(args.event, args.payload ?? null, () => true)
        return null
      case 'plugin:event|emit_to':
        this.deliver(args.event, args.payload ?? null, (target) =>
          target.kind === 'Any' || (target.kind === args.target.kind && target.label === args.target.label))
        return null
      default:
        return null
    }
  }

  // What the host does for an emission: the page dispatch function runs each
  // live listener's callback with the envelope.
  deliver(event, payload, reaches) {
    for (const [id, record] of this.listeners) {
      if (record.live && record.event === event && reaches(record.target)) {
        this.internals.runCallback(record.handlerId, { event, payload, id })
      }
    }
  }

  // Sends a channel value as the host does: { message, index } or { end, index }.
  send(channelText, data) {
    const id = Number(channelText.slice('__CHANNEL__:'.length))
    this.internals.runCallback(id, data)
  }

  install() {
    globalThis.isShell = true
    globalThis.__SHELL_INTERNALS__ = this.internals
    globalThis.__SHELL_EVENT_PLUGIN_INTERNALS__ = this.eventInternals
    return this
  }

  commands() {
    return this.calls.map((call) => call.cmd)
  }
}

export function uninstall() {
  delete globalThis.isShell
  delete globalThis.__SHELL_INTERNALS__
  delete globalThis.__SHELL_EVENT_PLUGIN_INTERNALS__
}

export const tick = () => new Promise((resolve) => setTimeout(resolve, 0))
