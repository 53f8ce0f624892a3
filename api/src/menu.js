// Menus: menu bars, context menus and their items (plugin:menu|…). Each
// object lives in the shell under its resource id until it is closed.
import { Channel, Resource, invoke } from './core.js'

const call = (command, args) => invoke(`plugin:menu|${command}`, args)

// An item's `action(id)` becomes a channel the shell sends its activations to.
function handlerFor(action) {
  if (typeof action !== 'function') return undefined
  return new Channel((id) => action(id))
}

function iconArg(icon) {
  return icon instanceof Resource ? icon.rid : icon
}

// An element of `items`: an existing object as [rid, kind], or the options
// of a new item as the shell reads them (`action` becomes `handler`).
function itemPayload(item) {
  if (item instanceof MenuEntry) return [item.rid, item.kind]
  if (item === null || typeof item !== 'object') return item
  const { action, items, icon, ...rest } = item
  const payload = { ...rest }
  const handler = handlerFor(action)
  if (handler) payload.handler = handler
  if (icon !== undefined) payload.icon = iconArg(icon)
  if (items !== undefined) payload.items = items.map(itemPayload)
  return payload
}

function itemList(items) {
  return (Array.isArray(items) ? items : [items]).map(itemPayload)
}

// The object for a [rid, id, kind] answer.
function entryOf(answer) {
  if (answer === null) return null
  const [rid, id, kind] = answer
  const Kind = KINDS[kind] || MenuEntry
  return new Kind(rid, id, kind)
}

/** What every menu object has: its resource id, its id text and its kind. */
export class MenuEntry extends Resource {
  #id
  #kind

  constructor(rid, id, kind) {
    super(rid)
    this.#id = id
    this.#kind = kind
  }

  /** The id text (activations report it). */
  get id() {
    return this.#id
  }

  /** "Menu", "Submenu", "MenuItem", "Check", "Icon" or "Predefined". */
  get kind() {
    return this.#kind
  }

  /** As an element of another menu's items. */
  toJSON() {
    return [this.rid, this.#kind]
  }
}

// plugin:menu|new: the options as the shell reads them, and `action` as the
// handler channel of the object and of the items made with it.
async function create(Kind, kind, options) {
  const { action, ...rest } = options
  const args = { kind, options: itemPayload(rest) }
  const handler = handlerFor(action)
  if (handler) args.handler = handler
  const [rid, id] = await call('new', args)
  return new Kind(rid, id, kind)
}

// Methods by what an object can do; each class takes the ones that fit.
const withText = {
  text() {
    return call('text', { rid: this.rid, kind: this.kind })
  },
  setText(text) {
    return call('set_text', { rid: this.rid, kind: this.kind, text })
  }
}
const withEnabled = {
  isEnabled() {
    return call('is_enabled', { rid: this.rid, kind: this.kind })
  },
  setEnabled(enabled) {
    return call('set_enabled', { rid: this.rid, kind: this.kind, enabled })
  }
}
const withAccelerator = {
  /** "Ctrl+S", "CmdOrCtrl+Shift+Z"…; null clears it. */
  setAccelerator(accelerator) {
    return call('set_accelerator', { rid: this.rid, kind: this.kind, accelerator: accelerator ?? null })
  }
}
const withIcon = {
  /** A system icon name, an RgbaImage, `{ rgba, width, height }`; null clears it. */
  setIcon(icon) {
    return call('set_icon', { rid: this.rid, kind: this.kind, icon: icon === null ? null : iconArg(icon) })
  }
}
const withItems = {
  append(items) {
    return call('append', { rid: this.rid, kind: this.kind, items: itemList(items) })
  },
  prepend(items) {
    return call('prepend', { rid: this.rid, kind: this.kind, items: itemList(items) })
  },
  insert(items, position) {
    return call('insert', { rid: this.rid, kind: this.kind, items: itemList(items), position })
  },
  remove(item) {
    return call('remove', { rid: this.rid, kind: this.kind, item: [item.rid, item.kind] })
  },
  async removeAt(position) {
    return entryOf(await call('remove_at', { rid: this.rid, kind: this.kind, position }))
  },
  async items() {
    return (await call('items', { rid: this.rid, kind: this.kind })).map(entryOf)
  },
  /** The item with that id, searched in submenus too; null when there is none. */
  async get(id) {
    return entryOf(await call('get', { rid: this.rid, kind: this.kind, id }))
  },
  /**
   * Shows the menu as a context menu, at `options.at` (`{ x, y }` logical
   * pixels, or `{ Physical: { x, y } }` / `{ Logical: { x, y } }`) or at the
   * pointer, in `options.window` (a label or a ShellWindow; default: this
   * page's window).
   */
  popup(options = {}) {
    const args = { rid: this.rid, kind: this.kind }
    const { at, window } = options
    if (at !== undefined) args.at = 'Physical' in at || 'Logical' in at ? at : { Logical: { x: at.x, y: at.y } }
    if (window !== undefined) args.window = typeof window === 'string' ? window : window.label
    return call('popup', args)
  }
}

function mix(Class, ...groups) {
  for (const group of groups) {
    for (const [name, method] of Object.entries(group)) {
      Object.defineProperty(Class.prototype, name, { value: method, writable: true, configurable: true })
    }
  }
  return Class
}

/** A plain item. `action(id)` runs when the user activates it. */
export class MenuItem extends MenuEntry {
  static create(options) {
    return create(MenuItem, 'MenuItem', options)
  }
}
mix(MenuItem, withText, withEnabled, withAccelerator)

/** An item with a check mark. */
export class CheckItem extends MenuEntry {
  static create(options) {
    return create(CheckItem, 'Check', options)
  }

  isChecked() {
    return call('is_checked', { rid: this.rid })
  }

  setChecked(checked) {
    return call('set_checked', { rid: this.rid, checked })
  }
}
mix(CheckItem, withText, withEnabled, withAccelerator)

/** An item with an icon. */
export class IconItem extends MenuEntry {
  static create(options) {
    return create(IconItem, 'Icon', options)
  }
}
mix(IconItem, withText, withEnabled, withAccelerator, withIcon)

/**
 * An item whose action the shell knows: "Separator", "Copy", "Cut", "Paste",
 * "SelectAll", "Undo", "Redo", "Minimize", "Maximize", "Fullscreen", "Hide",
 * "HideOthers", "ShowAll", "CloseWindow", "Quit", "Services", or
 * `{ About: { name, version, … } }`.
 */
export class StandardItem extends MenuEntry {
  static create(item, text) {
    return create(StandardItem, 'Predefined', text === undefined ? { item } : { item, text })
  }
}
mix(StandardItem, withText)

/** A submenu: an item that holds items. */
export class Submenu extends MenuEntry {
  static create(options) {
    return create(Submenu, 'Submenu', options)
  }
}
mix(Submenu, withText, withEnabled, withIcon, withItems)

/** A menu: a menu bar or a context menu. */
export class Menu extends MenuEntry {
  /** `options.items` are created with it; `action(id)` runs for those of them without an action of their own. */
  static create(options = {}) {
    return create(Menu, 'Menu', options)
  }

  /** The shell's default menu: Edit, Window and Help. */
  static async createDefault() {
    const [rid, id] = await call('create_default', {})
    return new Menu(rid, id, 'Menu')
  }

  /** Makes this the menu bar of a window (default: this page's); answers the menu it replaced, or null. */
  async setAsWindowMenu(window) {
    const args = { rid: this.rid }
    if (window !== undefined) args.window = typeof window === 'string' ? window : window.label
    const replaced = await call('set_as_window_menu', args)
    return replaced === null ? null : new Menu(replaced[0], replaced[1], 'Menu')
  }

  /** Makes this the application menu (the menu bar of every window without one of its own). */
  async setAsAppMenu() {
    const replaced = await call('set_as_app_menu', { rid: this.rid })
    return replaced === null ? null : new Menu(replaced[0], replaced[1], 'Menu')
  }
}
mix(Menu, withItems)

const KINDS = { Menu, Submenu, MenuItem, Check: CheckItem, Icon: IconItem, Predefined: StandardItem }
