// The page-side module of the Ostrel Desktop shell: typed commands, events,
// channels and helpers over the bridge the shell injects into its pages.
export {
  FRAMEWORK_VERSION,
  Channel,
  Resource,
  closeResource,
  inShell,
  invoke,
  invokeUnchecked,
  registerCallback,
  unregisterCallback
} from './src/core.js'
export { BuiltinEvent, emit, emitTo, listen, once } from './src/event.js'
export { ShellWebview, ShellWindow, allWebviews, allWindows, currentWebview, currentWindow } from './src/window.js'
export { CheckItem, IconItem, Menu, MenuEntry, MenuItem, StandardItem, Submenu } from './src/menu.js'
export { RgbaImage } from './src/image.js'
export { BaseDirectory } from './src/path.js'
export * as app from './src/app.js'
export * as path from './src/path.js'
