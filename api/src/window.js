// The shell's windows (plugin:window|…) and their events.
import { invoke } from './core.js'
import { BuiltinEvent, listen, once } from './event.js'

function metadataLabel(key) {
  const bridge = globalThis.__SHELL_INTERNALS__
  const entry = bridge && bridge.metadata && bridge.metadata[key]
  return (entry && entry.label) || 'main'
}

// [method, command]: each takes the window's label; monitorFromPoint also x and y.
const QUERIES = [
  ['title', 'title'],
  ['scaleFactor', 'scale_factor'],
  ['innerPosition', 'inner_position'],
  ['outerPosition', 'outer_position'],
  ['innerSize', 'inner_size'],
  ['outerSize', 'outer_size'],
  ['isFullscreen', 'is_fullscreen'],
  ['isMinimized', 'is_minimized'],
  ['isMaximized', 'is_maximized'],
  ['isFocused', 'is_focused'],
  ['isDecorated', 'is_decorated'],
  ['isResizable', 'is_resizable'],
  ['isMaximizable', 'is_maximizable'],
  ['isMinimizable', 'is_minimizable'],
  ['isClosable', 'is_closable'],
  ['isVisible', 'is_visible'],
  ['isEnabled', 'is_enabled'],
  ['isAlwaysOnTop', 'is_always_on_top'],
  ['theme', 'theme'],
  ['currentMonitor', 'current_monitor'],
  ['primaryMonitor', 'primary_monitor'],
  ['monitorFromPoint', 'monitor_from_point'],
  ['availableMonitors', 'available_monitors'],
  ['cursorPosition', 'cursor_position'],
  ['toggleMaximize', 'internal_toggle_maximize']
]

/** A window of the shell, by label. */
export class ShellWindow {
  constructor(label) {
    /** The window's label. */
    this.label = label
  }

  /** Listens to `event` as a listener of this window (target Window with its label). */
  listen(event, handler) {
    return listen(event, handler, { target: { kind: 'Window', label: this.label } })
  }

  /** Like listen, for the first delivery only. */
  once(event, handler) {
    return once(event, handler, { target: { kind: 'Window', label: this.label } })
  }

  /** Calls `handler` with the client size after every configure event. */
  onResized(handler) {
    return this.listen(BuiltinEvent.Resize, (event) => handler(event.payload))
  }

  /** Calls `handler` with the frame position after every configure event. */
  onMoved(handler) {
    return this.listen(BuiltinEvent.Move, (event) => handler(event.payload))
  }

  /** Calls `handler(true)` when the window gains focus and `handler(false)` when it loses it. */
  async onFocusChanged(handler) {
    const stops = await Promise.all([
      this.listen(BuiltinEvent.Focus, () => handler(true)),
      this.listen(BuiltinEvent.Blur, () => handler(false))
    ])
    return async () => {
      await Promise.all(stops.map((stop) => stop()))
    }
  }

  /** Calls `handler` with `{ scaleFactor, size }` when the scale factor changes. */
  onScaleChanged(handler) {
    return this.listen(BuiltinEvent.ScaleChange, (event) => handler(event.payload))
  }

  /**
   * Calls `handler` when the user asks to close the window. While this
   * listener exists the window does not close: the page decides, and the
   * page cannot close the window itself. Call the returned function to let
   * the user's next close go through.
   */
  onCloseRequested(handler) {
    return this.listen(BuiltinEvent.CloseRequested, () => handler())
  }
}

for (const [method, command] of QUERIES) {
  Object.defineProperty(ShellWindow.prototype, method, {
    value: function (...point) {
      const args = method === 'monitorFromPoint' ? { label: this.label, x: point[0], y: point[1] } : { label: this.label }
      return invoke(`plugin:window|${command}`, args)
    },
    writable: true,
    configurable: true
  })
}

/** The window that shows this page. */
export function currentWindow() {
  return new ShellWindow(metadataLabel('currentWindow'))
}

/** Every window of the shell. */
export async function allWindows() {
  const labels = await invoke('plugin:window|get_all_windows')
  return labels.map((label) => new ShellWindow(label))
}

/** The web view that shows this page. */
export function currentWebview() {
  return new ShellWebview(metadataLabel('currentWebview'), metadataLabel('currentWindow'))
}

/** A web view of the shell, by label, with the label of its window. */
export class ShellWebview {
  constructor(label, windowLabel) {
    this.label = label
    this.windowLabel = windowLabel
  }

  /** The web view's position inside its window, physical pixels. */
  position() {
    return invoke('plugin:webview|webview_position', { label: this.label })
  }

  /** The web view's size, physical pixels. */
  size() {
    return invoke('plugin:webview|webview_size', { label: this.label })
  }

  /** The window that holds the web view. */
  window() {
    return new ShellWindow(this.windowLabel)
  }
}

/** Every web view of the shell. */
export async function allWebviews() {
  const views = await invoke('plugin:webview|get_all_webviews')
  return views.map((view) => new ShellWebview(view.label, view.window_label))
}
