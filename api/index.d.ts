// Types of the page-side module of the Ostrel Desktop shell. Every command
// the shell grants a page and carries out is in `Commands`, with the
// arguments it reads and the result it answers.

/** The bridge contract this module is written against: what plugin:app|framework_version answers. */
export declare const FRAMEWORK_VERSION: '2.10.3'

// ---------------------------------------------------------------- shapes

/** A resource id: names an image, menu or menu item the page stored in the shell. */
export type ResourceId = number
/** Physical pixels (signed 32-bit; the pointer's position is floating point). */
export interface PhysicalPosition {
  x: number
  y: number
}
/** Physical pixels (unsigned 32-bit). */
export interface PhysicalSize {
  width: number
  height: number
}
/** A position argument: physical pixels, or logical ones that the shell scales. */
export type Position = { Physical: PhysicalPosition } | { Logical: { x: number; y: number } }
export interface Monitor {
  name: string | null
  size: PhysicalSize
  position: PhysicalPosition
  workArea: { position: PhysicalPosition; size: PhysicalSize }
  scaleFactor: number
}
export type Theme = 'light' | 'dark'
export type BundleType = 'appimage' | 'deb' | 'rpm' | 'msi' | 'nsis'

/** Which listeners an emission reaches, or which emissions a listener gets. */
export type Target =
  | { kind: 'Any' }
  | { kind: 'App' }
  | { kind: 'AnyLabel'; label: string }
  | { kind: 'Window'; label: string }
  | { kind: 'Webview'; label: string }
  | { kind: 'WebviewWindow'; label: string }

/** A channel as a command argument: the object, or its text "__CHANNEL__:<id>". */
export type ChannelArg = Channel<unknown> | `__CHANNEL__:${number}`

/** RGBA pixels, 4 bytes per pixel, row by row. */
export type Bytes = Uint8Array | ArrayBuffer | readonly number[]
/** An image argument: a stored image, or pixels. */
export type ImageArg = ResourceId | RgbaImage | { rgba: Bytes; width: number; height: number }

export type MenuKind = 'Menu' | 'Submenu' | 'MenuItem' | 'Check' | 'Icon' | 'Predefined'
/** [resource id, id text] */
export type MenuRef = [ResourceId, string]
/** [resource id, id text, kind] */
export type MenuEntryRef = [ResourceId, string, MenuKind]

export type SystemIcon =
  | 'Add' | 'Advanced' | 'Bluetooth' | 'Bookmarks' | 'Caution' | 'ColorPanel' | 'ColumnView' | 'Computer'
  | 'EnterFullScreen' | 'Everyone' | 'ExitFullScreen' | 'FlowView' | 'Folder' | 'FolderBurnable' | 'FolderSmart'
  | 'FollowLinkFreestanding' | 'FontPanel' | 'GoLeft' | 'GoRight' | 'Home' | 'IChatTheater' | 'IconView' | 'Info'
  | 'InvalidDataFreestanding' | 'LeftFacingTriangle' | 'ListView' | 'LockLocked' | 'LockUnlocked'
  | 'MenuMixedState' | 'MenuOnState' | 'MobileMe' | 'MultipleDocuments' | 'Network' | 'Path'
  | 'PreferencesGeneral' | 'QuickLook' | 'RefreshFreestanding' | 'Refresh' | 'Remove' | 'RevealFreestanding'
  | 'RightFacingTriangle' | 'Share' | 'Slideshow' | 'SmartBadge' | 'StatusAvailable' | 'StatusNone'
  | 'StatusPartiallyAvailable' | 'StatusUnavailable' | 'StopProgressFreestanding' | 'StopProgress'
  | 'TrashEmpty' | 'TrashFull' | 'User' | 'UserAccounts' | 'UserGroup' | 'UserGuest'
/** A menu icon: a system icon's name, or an image. */
export type Icon = SystemIcon | ImageArg

export interface AboutMetadata {
  name?: string
  version?: string
  shortVersion?: string
  authors?: string[]
  comments?: string
  copyright?: string
  license?: string
  website?: string
  websiteLabel?: string
  credits?: string
  icon?: ImageArg
}
export type StandardItemName =
  | 'Separator' | 'Copy' | 'Cut' | 'Paste' | 'SelectAll' | 'Undo' | 'Redo' | 'Minimize' | 'Maximize'
  | 'Fullscreen' | 'Hide' | 'HideOthers' | 'ShowAll' | 'CloseWindow' | 'Quit' | 'Services'
  | { About: AboutMetadata }

/** The options of a new menu or item, as the shell reads them (plugin:menu|new). */
export interface MenuOptions {
  id?: string
  text?: string
  enabled?: boolean
  checked?: boolean
  accelerator?: string
  item?: StandardItemName
  icon?: Icon
  items?: ItemPayload[]
}

/** An element of `items` as the shell reads it. */
export type ItemPayload =
  | [ResourceId, MenuKind]
  | { item: StandardItemName; text?: string }
  | { id?: string; text: string; checked: boolean; enabled?: boolean; accelerator?: string; handler?: ChannelArg }
  | { id?: string; text: string; items: ItemPayload[]; enabled?: boolean; icon?: Icon }
  | { id?: string; text: string; icon: Icon; enabled?: boolean; accelerator?: string; handler?: ChannelArg }
  | { id?: string; text: string; enabled?: boolean; accelerator?: string; handler?: ChannelArg }

/** The base directories of plugin:path|resolve_directory. */
export declare const BaseDirectory: {
  readonly Audio: 1
  readonly Cache: 2
  readonly Config: 3
  readonly Data: 4
  readonly LocalData: 5
  readonly Document: 6
  readonly Download: 7
  readonly Picture: 8
  readonly Public: 9
  readonly Video: 10
  readonly Resource: 11
  readonly Temp: 12
  readonly AppConfig: 13
  readonly AppData: 14
  readonly AppLocalData: 15
  readonly AppCache: 16
  readonly AppLog: 17
  readonly Desktop: 18
  readonly Executable: 19
  readonly Font: 20
  readonly Home: 21
  readonly Runtime: 22
  readonly Template: 23
}
export type BaseDirectory = (typeof BaseDirectory)[keyof typeof BaseDirectory]

// -------------------------------------------------------------- commands

type Label = { label?: string | null }
type MenuObject = { rid: ResourceId; kind: MenuKind }

/** Every command the shell grants the page and carries out: its arguments and its result. */
export interface Commands {
  'plugin:app|name': { args: void; result: string }
  'plugin:app|version': { args: void; result: string }
  'plugin:app|identifier': { args: void; result: string }
  'plugin:app|framework_version': { args: void; result: string }
  'plugin:app|bundle_type': { args: void; result: BundleType | null }

  'plugin:event|listen': { args: { event: string; target: Target; handler: number }; result: number }
  'plugin:event|unlisten': { args: { event: string; eventId: number }; result: null }
  'plugin:event|emit': { args: { event: string; payload?: unknown }; result: null }
  'plugin:event|emit_to': { args: { target: Target; event: string; payload?: unknown }; result: null }

  'plugin:image|new': { args: { rgba: Bytes; width: number; height: number }; result: ResourceId }
  'plugin:image|rgba': { args: { rid: ResourceId }; result: number[] }
  'plugin:image|size': { args: { rid: ResourceId }; result: PhysicalSize }
  /** Always fails: the shell decodes no image files. */
  'plugin:image|from_bytes': { args: { bytes: Bytes }; result: never }
  /** Always fails: the shell decodes no image files. */
  'plugin:image|from_path': { args: { path: string }; result: never }

  'plugin:menu|new': { args: { kind: MenuKind; options?: MenuOptions; handler?: ChannelArg }; result: MenuRef }
  'plugin:menu|create_default': { args: void; result: MenuRef }
  'plugin:menu|append': { args: MenuObject & { items: ItemPayload[] }; result: null }
  'plugin:menu|prepend': { args: MenuObject & { items: ItemPayload[] }; result: null }
  'plugin:menu|insert': { args: MenuObject & { items: ItemPayload[]; position: number }; result: null }
  'plugin:menu|remove': { args: MenuObject & { item: [ResourceId, MenuKind] }; result: null }
  'plugin:menu|remove_at': { args: MenuObject & { position: number }; result: MenuEntryRef | null }
  'plugin:menu|items': { args: MenuObject; result: MenuEntryRef[] }
  'plugin:menu|get': { args: MenuObject & { id: string }; result: MenuEntryRef | null }
  'plugin:menu|popup': { args: MenuObject & { window?: string | null; at?: Position | null }; result: null }
  'plugin:menu|set_as_app_menu': { args: { rid: ResourceId }; result: MenuRef | null }
  'plugin:menu|set_as_window_menu': { args: { rid: ResourceId; window?: string | null }; result: MenuRef | null }
  'plugin:menu|text': { args: MenuObject; result: string }
  'plugin:menu|set_text': { args: MenuObject & { text: string }; result: null }
  'plugin:menu|is_enabled': { args: MenuObject; result: boolean }
  'plugin:menu|set_enabled': { args: MenuObject & { enabled: boolean }; result: null }
  'plugin:menu|set_accelerator': { args: MenuObject & { accelerator?: string | null }; result: null }
  'plugin:menu|is_checked': { args: { rid: ResourceId }; result: boolean }
  'plugin:menu|set_checked': { args: { rid: ResourceId; checked: boolean }; result: null }
  'plugin:menu|set_icon': { args: MenuObject & { icon?: Icon | null }; result: null }
  /** No effect on Linux. */
  'plugin:menu|set_as_windows_menu_for_nsapp': { args: { rid: ResourceId }; result: null }
  /** No effect on Linux. */
  'plugin:menu|set_as_help_menu_for_nsapp': { args: { rid: ResourceId }; result: null }

  'plugin:path|resolve_directory': { args: { directory: BaseDirectory; path?: string | null }; result: string }
  'plugin:path|resolve': { args: { paths: string[] }; result: string }
  'plugin:path|normalize': { args: { path: string }; result: string }
  'plugin:path|join': { args: { paths: string[] }; result: string }
  'plugin:path|dirname': { args: { path: string }; result: string }
  'plugin:path|extname': { args: { path: string }; result: string }
  'plugin:path|basename': { args: { path: string; ext?: string | null }; result: string }
  'plugin:path|is_absolute': { args: { path: string }; result: boolean }

  'plugin:resources|close': { args: { rid: ResourceId }; result: null }

  'plugin:webview|get_all_webviews': { args: void; result: { window_label: string; label: string }[] }
  'plugin:webview|webview_position': { args: Label | void; result: PhysicalPosition }
  'plugin:webview|webview_size': { args: Label | void; result: PhysicalSize }

  'plugin:window|title': { args: Label | void; result: string }
  'plugin:window|scale_factor': { args: Label | void; result: number }
  'plugin:window|inner_position': { args: Label | void; result: PhysicalPosition }
  'plugin:window|outer_position': { args: Label | void; result: PhysicalPosition }
  'plugin:window|inner_size': { args: Label | void; result: PhysicalSize }
  'plugin:window|outer_size': { args: Label | void; result: PhysicalSize }
  'plugin:window|is_fullscreen': { args: Label | void; result: boolean }
  'plugin:window|is_minimized': { args: Label | void; result: boolean }
  'plugin:window|is_maximized': { args: Label | void; result: boolean }
  'plugin:window|is_focused': { args: Label | void; result: boolean }
  'plugin:window|is_decorated': { args: Label | void; result: boolean }
  'plugin:window|is_resizable': { args: Label | void; result: boolean }
  'plugin:window|is_maximizable': { args: Label | void; result: boolean }
  'plugin:window|is_minimizable': { args: Label | void; result: boolean }
  'plugin:window|is_closable': { args: Label | void; result: boolean }
  'plugin:window|is_visible': { args: Label | void; result: boolean }
  'plugin:window|is_enabled': { args: Label | void; result: boolean }
  'plugin:window|is_always_on_top': { args: Label | void; result: boolean }
  'plugin:window|theme': { args: Label | void; result: Theme }
  'plugin:window|current_monitor': { args: Label | void; result: Monitor | null }
  'plugin:window|primary_monitor': { args: Label | void; result: Monitor | null }
  'plugin:window|monitor_from_point': { args: Label & { x: number; y: number }; result: Monitor | null }
  'plugin:window|available_monitors': { args: Label | void; result: Monitor[] }
  'plugin:window|cursor_position': { args: Label | void; result: PhysicalPosition }
  'plugin:window|get_all_windows': { args: Label | void; result: string[] }
  'plugin:window|internal_toggle_maximize': { args: Label | void; result: null }
}

export type CommandKey = keyof Commands
export type ArgsOf<K extends CommandKey> = Commands[K]['args']
export type ResultOf<K extends CommandKey> = Commands[K]['result']

export interface InvokeOptions {
  /** Extra request headers; the bridge's own override those of the same name. */
  headers?: Record<string, string> | Headers
}

/** The arguments after the command key: optional where the command reads none, or none it needs. */
type InvokeRest<K extends CommandKey> = void extends ArgsOf<K>
  ? [args?: Exclude<ArgsOf<K>, void>, options?: InvokeOptions]
  : [args: ArgsOf<K>, options?: InvokeOptions]

/**
 * Runs a command of the shell. Resolves with its result; rejects with the
 * failure the bridge reports: a string, for example
 * "invalid args `path` for command `dirname`: command dirname missing required key path".
 */
export declare function invoke<K extends CommandKey>(cmd: K, ...rest: InvokeRest<K>): Promise<ResultOf<K>>
/** invoke for keys the command table does not know (they are refused unless the shell grants them). */
export declare function invokeUnchecked<T = unknown>(cmd: string, args?: unknown, options?: InvokeOptions): Promise<T>
/** Whether the page is shown by the shell (the bridge is there). */
export declare function inShell(): boolean
/** Registers a page function with the bridge; answers its callback id. */
export declare function registerCallback(callback: (data: any) => void, once?: boolean): number
export declare function unregisterCallback(id: number): void

/**
 * A stream of values from the shell to a page function, in the order they
 * were sent; `onend` runs when the shell drops the channel.
 */
export declare class Channel<T = unknown> {
  constructor(onmessage?: (message: T) => void)
  onmessage: ((message: T) => void) | null
  onend: (() => void) | null
  readonly id: number
  readonly closed: boolean
  /** Stops receiving: later values are dropped. */
  close(): void
  toString(): `__CHANNEL__:${number}`
  toJSON(): `__CHANNEL__:${number}`
}

/** An object the page stored in the shell, named by its resource id. */
export declare class Resource {
  constructor(rid: ResourceId)
  readonly rid: ResourceId
  /** Removes it from the shell (plugin:resources|close); the id is invalid afterwards. */
  close(): Promise<null>
}
export declare function closeResource(rid: ResourceId): Promise<null>

// ---------------------------------------------------------------- events

/** What a listener receives. */
export interface ShellEvent<T> {
  event: string
  payload: T
  /** The event id of the receiving listener. */
  id: number
}
/** Stops a listener: on the host and in the page. */
export type Unlisten = () => Promise<void>

/** The payloads of the events the shell emits itself. */
export interface BuiltinEvents {
  'shell://resize': PhysicalSize
  'shell://move': PhysicalPosition
  'shell://close-requested': null
  'shell://destroyed': null
  'shell://focus': null
  'shell://blur': null
  'shell://scale-change': { scaleFactor: number; size: PhysicalSize }
  'shell://theme-changed': Theme
  'shell://drag-enter': { paths: string[]; position: PhysicalPosition }
  'shell://drag-over': { position: PhysicalPosition }
  'shell://drag-drop': { paths: string[]; position: PhysicalPosition }
  'shell://drag-leave': null
  'shell://webview-created': { label: string }
  'shell://window-created': { label: string }
}
export declare const BuiltinEvent: {
  readonly Resize: 'shell://resize'
  readonly Move: 'shell://move'
  readonly CloseRequested: 'shell://close-requested'
  readonly Destroyed: 'shell://destroyed'
  readonly Focus: 'shell://focus'
  readonly Blur: 'shell://blur'
  readonly ScaleChange: 'shell://scale-change'
  readonly ThemeChanged: 'shell://theme-changed'
  readonly DragEnter: 'shell://drag-enter'
  readonly DragOver: 'shell://drag-over'
  readonly DragDrop: 'shell://drag-drop'
  readonly DragLeave: 'shell://drag-leave'
  readonly WebviewCreated: 'shell://webview-created'
  readonly WindowCreated: 'shell://window-created'
}

export interface ListenOptions {
  /** Which emissions reach the listener (default Any); a string is `{ kind: 'AnyLabel', label }`. */
  target?: Target | string
}
type PayloadOf<E extends string, T> = E extends keyof BuiltinEvents ? BuiltinEvents[E] : T

/** Calls `handler` for every delivery of `event` until the returned function is called. */
export declare function listen<T = unknown, E extends string = string>(
  event: E,
  handler: (event: ShellEvent<PayloadOf<E, T>>) => void,
  options?: ListenOptions
): Promise<Unlisten>
/** Like listen, for the first delivery only. */
export declare function once<T = unknown, E extends string = string>(
  event: E,
  handler: (event: ShellEvent<PayloadOf<E, T>>) => void,
  options?: ListenOptions
): Promise<Unlisten>
/** Delivers `event` to every listener of that name. */
export declare function emit(event: string, payload?: unknown): Promise<null>
/** Delivers `event` to the listeners `target` selects (and those with target Any). */
export declare function emitTo(target: Target | string, event: string, payload?: unknown): Promise<null>

// ------------------------------------------------------ windows, web views

/** A window of the shell, by label. */
export declare class ShellWindow {
  constructor(label: string)
  readonly label: string
  listen<T = unknown, E extends string = string>(
    event: E,
    handler: (event: ShellEvent<PayloadOf<E, T>>) => void
  ): Promise<Unlisten>
  once<T = unknown, E extends string = string>(
    event: E,
    handler: (event: ShellEvent<PayloadOf<E, T>>) => void
  ): Promise<Unlisten>
  onResized(handler: (size: PhysicalSize) => void): Promise<Unlisten>
  onMoved(handler: (position: PhysicalPosition) => void): Promise<Unlisten>
  onFocusChanged(handler: (focused: boolean) => void): Promise<Unlisten>
  onScaleChanged(handler: (change: BuiltinEvents['shell://scale-change']) => void): Promise<Unlisten>
  /** While this listener exists the window does not close when the user asks; stop it to let the next close through. */
  onCloseRequested(handler: () => void): Promise<Unlisten>

  title(): Promise<string>
  scaleFactor(): Promise<number>
  innerPosition(): Promise<PhysicalPosition>
  outerPosition(): Promise<PhysicalPosition>
  innerSize(): Promise<PhysicalSize>
  outerSize(): Promise<PhysicalSize>
  isFullscreen(): Promise<boolean>
  isMinimized(): Promise<boolean>
  isMaximized(): Promise<boolean>
  isFocused(): Promise<boolean>
  isDecorated(): Promise<boolean>
  isResizable(): Promise<boolean>
  isMaximizable(): Promise<boolean>
  isMinimizable(): Promise<boolean>
  isClosable(): Promise<boolean>
  isVisible(): Promise<boolean>
  isEnabled(): Promise<boolean>
  isAlwaysOnTop(): Promise<boolean>
  theme(): Promise<Theme>
  currentMonitor(): Promise<Monitor | null>
  primaryMonitor(): Promise<Monitor | null>
  monitorFromPoint(x: number, y: number): Promise<Monitor | null>
  availableMonitors(): Promise<Monitor[]>
  cursorPosition(): Promise<PhysicalPosition>
  /** Maximises the window, or restores it when maximised (a window that is not resizable stays). */
  toggleMaximize(): Promise<null>
}
/** The window that shows this page. */
export declare function currentWindow(): ShellWindow
/** Every window of the shell. */
export declare function allWindows(): Promise<ShellWindow[]>

/** A web view of the shell, by label, with its window's label. */
export declare class ShellWebview {
  constructor(label: string, windowLabel: string)
  readonly label: string
  readonly windowLabel: string
  position(): Promise<PhysicalPosition>
  size(): Promise<PhysicalSize>
  window(): ShellWindow
}
/** The web view that shows this page. */
export declare function currentWebview(): ShellWebview
/** Every web view of the shell. */
export declare function allWebviews(): Promise<ShellWebview[]>

// ---------------------------------------------------------------- images

/** An image of RGBA pixels stored in the shell. */
export declare class RgbaImage extends Resource {
  /** Stores an image; `rgba` is best a Uint8Array. */
  static create(rgba: Bytes, width: number, height: number): Promise<RgbaImage>
  static fromRid(rid: ResourceId): RgbaImage
  rgba(): Promise<Uint8Array>
  size(): Promise<PhysicalSize>
  toJSON(): ResourceId
}

// ----------------------------------------------------------------- menus

/** A new item inside `items`; `action(id)` runs when the user activates it. */
export type ItemSpec =
  | MenuEntry
  | { item: StandardItemName; text?: string }
  | { id?: string; text: string; checked: boolean; enabled?: boolean; accelerator?: string; action?: (id: string) => void }
  | { id?: string; text: string; items: ItemSpec[]; enabled?: boolean; icon?: Icon }
  | { id?: string; text: string; icon: Icon; enabled?: boolean; accelerator?: string; action?: (id: string) => void }
  | { id?: string; text: string; enabled?: boolean; accelerator?: string; action?: (id: string) => void }

export interface ItemOptions {
  id?: string
  text: string
  enabled?: boolean
  accelerator?: string
  /** Runs with the item's id when the user activates it. */
  action?: (id: string) => void
}
export interface PopupOptions {
  /** Logical pixels as `{ x, y }`, or a Position; default: at the pointer. */
  at?: { x: number; y: number } | Position
  /** A label or a window; default: this page's window. */
  window?: string | ShellWindow
}

/** What every menu object has: resource id, id text, kind. */
export declare class MenuEntry extends Resource {
  constructor(rid: ResourceId, id: string, kind: MenuKind)
  readonly id: string
  readonly kind: MenuKind
  toJSON(): [ResourceId, MenuKind]
}
interface TextMethods {
  text(): Promise<string>
  setText(text: string): Promise<null>
}
interface EnabledMethods {
  isEnabled(): Promise<boolean>
  setEnabled(enabled: boolean): Promise<null>
}
interface AcceleratorMethods {
  /** "Ctrl+S", "CmdOrCtrl+Shift+Z"…; null clears it. */
  setAccelerator(accelerator: string | null): Promise<null>
}
interface IconMethods {
  setIcon(icon: Icon | null): Promise<null>
}
interface ItemMethods {
  append(items: ItemSpec | ItemSpec[]): Promise<null>
  prepend(items: ItemSpec | ItemSpec[]): Promise<null>
  insert(items: ItemSpec | ItemSpec[], position: number): Promise<null>
  remove(item: MenuEntry): Promise<null>
  removeAt(position: number): Promise<MenuEntry | null>
  items(): Promise<MenuEntry[]>
  get(id: string): Promise<MenuEntry | null>
  popup(options?: PopupOptions): Promise<null>
}

export declare class MenuItem extends MenuEntry {
  static create(options: ItemOptions): Promise<MenuItem>
}
export interface MenuItem extends TextMethods, EnabledMethods, AcceleratorMethods {}

export declare class CheckItem extends MenuEntry {
  static create(options: ItemOptions & { checked?: boolean }): Promise<CheckItem>
  isChecked(): Promise<boolean>
  setChecked(checked: boolean): Promise<null>
}
export interface CheckItem extends TextMethods, EnabledMethods, AcceleratorMethods {}

export declare class IconItem extends MenuEntry {
  static create(options: ItemOptions & { icon?: Icon }): Promise<IconItem>
}
export interface IconItem extends TextMethods, EnabledMethods, AcceleratorMethods, IconMethods {}

/** An item whose action the shell knows (Separator, Copy, Quit, About…). */
export declare class StandardItem extends MenuEntry {
  static create(item: StandardItemName, text?: string): Promise<StandardItem>
}
export interface StandardItem extends TextMethods {}

export declare class Submenu extends MenuEntry {
  static create(options: {
    id?: string
    text: string
    enabled?: boolean
    icon?: Icon
    items?: ItemSpec[]
    action?: (id: string) => void
  }): Promise<Submenu>
}
export interface Submenu extends TextMethods, EnabledMethods, IconMethods, ItemMethods {}

export declare class Menu extends MenuEntry {
  static create(options?: { id?: string; items?: ItemSpec[]; action?: (id: string) => void }): Promise<Menu>
  /** The shell's default menu: Edit, Window and Help. */
  static createDefault(): Promise<Menu>
  setAsWindowMenu(window?: string | ShellWindow): Promise<Menu | null>
  setAsAppMenu(): Promise<Menu | null>
}
export interface Menu extends ItemMethods {}

// ---------------------------------------------------------- app and path

export declare namespace app {
  function name(): Promise<string>
  function version(): Promise<string>
  function identifier(): Promise<string>
  function frameworkVersion(): Promise<string>
  function bundleType(): Promise<BundleType | null>
}

export declare namespace path {
  const BaseDirectory: typeof import('./index.js').BaseDirectory
  function sep(): string
  function delimiter(): string
  function resolveDirectory(directory: BaseDirectory, subpath?: string): Promise<string>
  function resolve(...paths: string[]): Promise<string>
  function normalize(path: string): Promise<string>
  function join(...paths: string[]): Promise<string>
  function dirname(path: string): Promise<string>
  function extname(path: string): Promise<string>
  function basename(path: string, ext?: string): Promise<string>
  function isAbsolute(path: string): Promise<boolean>
}
