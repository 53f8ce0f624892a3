// A page for the bridge scripts: a fresh JavaScript realm whose global is
// `window`, with stubs for what the web view gives a real page (fetch, the
// script message handler, the document's mousedown listeners) that record
// every request.
import { execFileSync } from 'node:child_process'
import { webcrypto } from 'node:crypto'
import vm from 'node:vm'
import { Headers, Response } from './fetch_objects.mjs'

// 20 characters of the Z85 alphabet, some of them special in HTML or URLs.
export const KEY = 'a1B2<c3>D4/e5&F6[g7]'

export function renderScripts(flags = []) {
  const tool = process.env.OSTREL_JS_DUMP
  if (!tool) {
    throw new Error('OSTREL_JS_DUMP must name the js_script_dump tool')
  }
  return JSON.parse(execFileSync(tool, [KEY, ...flags], { encoding: 'utf8' }))
}

// The scripts the shell injects, in injection order.
export function allScripts(rendered) {
  return [
    ...rendered.init.map((s) => s.source),
    rendered.groups.path,
    rendered.groups.event,
    rendered.groups.window
  ]
}

export function response(body, headers = {}) {
  return Promise.resolve(new Response(body, { headers }))
}
export const okJson = (text) => response(text, { 'Shell-Response': 'ok', 'Content-Type': 'application/json' })
export const failLoad = () => Promise.reject(new TypeError('Load failed'))

function bodyBytes(body) {
  if (body === undefined || body === null) {
    return Buffer.alloc(0)
  }
  if (typeof body === 'string') {
    return Buffer.from(body, 'utf8')
  }
  if (ArrayBuffer.isView(body)) {
    return Buffer.from(body.buffer, body.byteOffset, body.byteLength)
  }
  return Buffer.from(body)
}

// What the stub's events of the window carry: isTrusted as an own property,
// as the engine gives it, and pageshow's persisted through the prototype.
class PageTransitionEvent {
  constructor(persisted) {
    this._persisted = persisted
  }
  get persisted() {
    return this._persisted
  }
}

export class Page {
  // `respond(request)` answers each fetch; it gets the recorded request.
  constructor(scripts, respond = () => okJson('null')) {
    this.requests = []
    // Script messages: requests, and apart from them the announcements of
    // the document's token (the JSON records, parsed).
    this.messages = []
    this.announcements = []
    this.windowListeners = []
    this.warnings = []
    this.errors = []
    this.mousedownListeners = []
    this.respond = respond
    const page = this
    const sandbox = {
      console: {
        warn: (...args) => page.warnings.push(args.map(String).join(' ')),
        error: (...args) => page.errors.push(args.map(String).join(' ')),
        log: () => {}
      },
      Headers,
      Response,
      crypto: webcrypto,
      TextEncoder,
      TextDecoder,
      setInterval,
      clearInterval,
      setTimeout,
      clearTimeout,
      fetch(url, init = {}) {
        const request = {
          url: String(url),
          method: init.method,
          headers: Object.fromEntries(new Headers(init.headers).entries()),
          // The names and values in the order the sender wrote them.
          headerList: init.headers && !(init.headers instanceof Headers) ? Object.entries(init.headers) : null,
          body: bodyBytes(init.body)
        }
        page.requests.push(request)
        return page.respond(request)
      },
      webkit: {
        messageHandlers: {
          ipc: {
            postMessage: (text) =>
              text.startsWith('{"__SHELL_DOCUMENT__":')
                ? page.announcements.push(JSON.parse(text))
                : page.messages.push(text)
          }
        }
      },
      PageTransitionEvent,
      addEventListener(type, listener, capture) {
        page.windowListeners.push({ type, listener, capture })
      },
      document: {
        addEventListener(type, listener) {
          if (type === 'mousedown') {
            page.mousedownListeners.push(listener)
          }
        }
      }
    }
    this.context = vm.createContext(sandbox)
    this.run('globalThis.window = globalThis')
    // What the web view layer defines before the bridge scripts run.
    this.run(`Object.defineProperty(window, 'ipc', {
      value: Object.freeze({ postMessage: (x) => window.webkit.messageHandlers['ipc'].postMessage(x) })
    })`)
    for (const script of scripts) {
      this.run(script)
    }
  }

  run(code) {
    return vm.runInContext(code, this.context)
  }

  // Hands an event of `type` to the window's listeners, as the engine would
  // (trusted) or as page code could (not trusted).
  dispatch(type, { trusted = true, persisted = false } = {}) {
    const event = type === 'pageshow' ? new PageTransitionEvent(persisted) : {}
    Object.defineProperty(event, 'isTrusted', { value: trusted, enumerable: true })
    for (const { type: listened, listener } of this.windowListeners) {
      if (listened === type) listener(event)
    }
  }

  // The token this page's bridge announced last.
  get token() {
    const last = this.announcements[this.announcements.length - 1]
    return last && last.__SHELL_DOCUMENT__
  }

  get internals() {
    return this.run('window.__SHELL_INTERNALS__')
  }

  // Lets pending promise chains and timers of the page run.
  async settle(ms = 5) {
    await new Promise((resolve) => setTimeout(resolve, ms))
  }

  // A mousedown on an element with the given attributes; returns what the
  // listeners did to the event.
  mousedown({ attributes = {}, button = 0, detail = 1 }) {
    const seen = { defaultPrevented: false, stopped: false }
    const event = {
      target: { getAttribute: (name) => (name in attributes ? attributes[name] : null) },
      button,
      detail,
      preventDefault: () => {
        seen.defaultPrevented = true
      },
      stopImmediatePropagation: () => {
        seen.stopped = true
      }
    }
    for (const listener of this.mousedownListeners) {
      listener(event)
    }
    return seen
  }

  // What the host's listen command evaluates: a listener record for `eventId`.
  listen(event, eventId, handlerId, target = { kind: 'Any' }) {
    this.run(`(function () {
      const obj = '__internal_unstable_listeners_object_id__'
      if (window[obj] === undefined) Object.defineProperty(window, obj, { value: Object.create(null) })
      if (window[obj][${JSON.stringify(event)}] === undefined)
        Object.defineProperty(window[obj], ${JSON.stringify(event)}, { value: Object.create(null) })
      Object.defineProperty(window[obj][${JSON.stringify(event)}], ${JSON.stringify(String(eventId))}, {
        value: { target: ${JSON.stringify(target)}, handlerId: ${handlerId} },
        configurable: true
      })
    })()`)
  }
}
