// Events: named messages with a JSON payload, emitted by the shell or by the
// page, delivered to the listeners of that name.
import { invoke, registerCallback, unregisterCallback } from './core.js'

/** The events the shell itself emits (payloads in index.d.ts). */
export const BuiltinEvent = Object.freeze({
  Resize: 'shell://resize',
  Move: 'shell://move',
  CloseRequested: 'shell://close-requested',
  Destroyed: 'shell://destroyed',
  Focus: 'shell://focus',
  Blur: 'shell://blur',
  ScaleChange: 'shell://scale-change',
  ThemeChanged: 'shell://theme-changed',
  DragEnter: 'shell://drag-enter',
  DragOver: 'shell://drag-over',
  DragDrop: 'shell://drag-drop',
  DragLeave: 'shell://drag-leave',
  WebviewCreated: 'shell://webview-created',
  WindowCreated: 'shell://window-created'
})

const ANY = Object.freeze({ kind: 'Any' })

// A label alone means every listener of that label (AnyLabel).
function targetOf(target) {
  if (target === undefined || target === null) return ANY
  if (typeof target === 'string') return { kind: 'AnyLabel', label: target }
  return target
}

// Forgets a listener in this page: its callback goes, so no later delivery
// runs it, even one already on its way.
function forgetInPage(event, eventId, handlerId) {
  const events = globalThis.__SHELL_EVENT_PLUGIN_INTERNALS__
  if (events && typeof events.unregisterListener === 'function') {
    events.unregisterListener(event, eventId)
  }
  unregisterCallback(handlerId)
}

/**
 * Calls `handler` with `{ event, payload, id }` for every delivery of `event`
 * until the returned function is called. `options.target` chooses which
 * emissions reach it (default: `{ kind: 'Any' }`, every one; a string is
 * `{ kind: 'AnyLabel', label }`).
 */
export async function listen(event, handler, options = {}) {
  const handlerId = registerCallback(handler, false)
  let eventId
  try {
    eventId = await invoke('plugin:event|listen', { event, target: targetOf(options.target), handler: handlerId })
  } catch (failure) {
    unregisterCallback(handlerId)
    throw failure
  }
  let listening = true
  return async function unlisten() {
    if (!listening) return
    listening = false
    forgetInPage(event, eventId, handlerId)
    await invoke('plugin:event|unlisten', { event, eventId })
  }
}

/** Like listen, for the first delivery only. */
export async function once(event, handler, options = {}) {
  let fired = false
  let stop = null
  let stopWhenListening = false
  stop = await listen(
    event,
    (envelope) => {
      if (fired) return
      fired = true
      if (stop) {
        stop().catch(() => {})
      } else {
        stopWhenListening = true
      }
      handler(envelope)
    },
    options
  )
  if (stopWhenListening) {
    await stop()
  }
  return stop
}

/** Delivers `event` to every listener of that name. */
export function emit(event, payload) {
  return invoke('plugin:event|emit', payload === undefined ? { event } : { event, payload })
}

/**
 * Delivers `event` to the listeners `target` selects (a string is
 * `{ kind: 'AnyLabel', label }`); listeners with target Any get it too.
 */
export function emitTo(target, event, payload) {
  const args = { target: targetOf(target), event }
  if (payload !== undefined) args.payload = payload
  return invoke('plugin:event|emit_to', args)
}
