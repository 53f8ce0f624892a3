// Type tests: what the declarations accept and refuse. `tsc -p .` checks
// them; each @ts-expect-error must be an error, or the check fails.
import {
  BaseDirectory,
  BuiltinEvent,
  Channel,
  CheckItem,
  Menu,
  MenuItem,
  RgbaImage,
  app,
  currentWindow,
  emitTo,
  invoke,
  listen,
  path,
  type PhysicalSize,
  type ShellEvent,
  type Unlisten
} from '../index.js'

type Equal<A, B> = (<T>() => T extends A ? 1 : 2) extends <T>() => T extends B ? 1 : 2 ? true : false
const expect = <T extends true>(_: T) => {}

export async function commands() {
  // Results by command key.
  const title = await invoke('plugin:window|title')
  expect<Equal<typeof title, string>>(true)
  const size = await invoke('plugin:window|inner_size', { label: 'main' })
  expect<Equal<typeof size, PhysicalSize>>(true)
  const bundle = await invoke('plugin:app|bundle_type')
  expect<Equal<typeof bundle, 'appimage' | 'deb' | 'rpm' | 'msi' | 'nsis' | null>>(true)
  const rid = await invoke('plugin:image|new', { rgba: new Uint8Array(4), width: 1, height: 1 })
  expect<Equal<typeof rid, number>>(true)
  const entries = await invoke('plugin:menu|items', { rid, kind: 'Menu' })
  expect<Equal<(typeof entries)[number][2], 'Menu' | 'Submenu' | 'MenuItem' | 'Check' | 'Icon' | 'Predefined'>>(true)
  await invoke('plugin:path|resolve_directory', { directory: BaseDirectory.AppConfig, path: 'a' })
  await invoke('plugin:menu|new', { kind: 'MenuItem', options: { text: 'Save' }, handler: new Channel() })
  await invoke('plugin:menu|new', { kind: 'MenuItem', handler: '__CHANNEL__:7' })

  // @ts-expect-error: a command the shell does not grant
  await invoke('plugin:window|set_title', { title: 'x' })
  // @ts-expect-error: a required argument missing
  await invoke('plugin:path|dirname')
  // @ts-expect-error: an argument of the wrong type
  await invoke('plugin:path|dirname', { path: 1 })
  // @ts-expect-error: an argument the command does not read
  await invoke('plugin:path|dirname', { path: 'a', paths: [] })
  // @ts-expect-error: no such base directory
  await invoke('plugin:path|resolve_directory', { directory: 24 })
  // @ts-expect-error: a channel must be a channel
  await invoke('plugin:menu|new', { kind: 'MenuItem', handler: 'channel 7' })
  // @ts-expect-error: no such menu kind
  await invoke('plugin:menu|text', { rid, kind: 'Button' })
}

export async function events() {
  // Built-in events have typed payloads; others take the caller's type.
  const stop: Unlisten = await listen(BuiltinEvent.Resize, (event) => {
    expect<Equal<typeof event.payload, PhysicalSize>>(true)
  })
  await stop()
  await listen<{ note: string }>('notes://saved', (event: ShellEvent<{ note: string }>) => event.payload.note)
  await listen('shell://scale-change', (event) => event.payload.scaleFactor.toFixed())
  await emitTo({ kind: 'Window', label: 'main' }, 'notes://saved', { note: 'x' })
  await emitTo('main', 'notes://saved')
  // @ts-expect-error: no such kind of target
  await emitTo({ kind: 'Tab', label: 'main' }, 'x')
  const window = currentWindow()
  await window.onResized((s) => s.width + s.height)
  await window.onCloseRequested(() => {})
  // @ts-expect-error: the move event's payload has no width
  await window.onMoved((p) => p.width)
}

export async function helpers() {
  const name: string = await app.name()
  const joined: string = await path.join('a', 'b')
  const image = await RgbaImage.create(new Uint8Array(16), 2, 2)
  const pixels: Uint8Array = await image.rgba()
  const save = await MenuItem.create({ text: 'Save', accelerator: 'CmdOrCtrl+S', action: (id) => id.length })
  const check = await CheckItem.create({ text: 'Auto-save', checked: true })
  const menu = await Menu.create({ items: [save, check, { item: 'Separator' }, { text: 'Sub', items: [{ item: 'Quit' }] }] })
  await menu.popup({ at: { x: 10, y: 20 } })
  await menu.setAsWindowMenu()
  const checked: boolean = await check.isChecked()
  // @ts-expect-error: a plain item has no check mark
  await save.isChecked()
  // @ts-expect-error: no such standard item
  await menu.append({ item: 'Print' })
  return [name, joined, pixels, checked]
}
