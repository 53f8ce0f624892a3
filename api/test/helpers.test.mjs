// The helpers over the commands: windows, web views, menus, paths, the app
// and images, each against the command key and arguments the shell reads.
import assert from 'node:assert/strict'
import { afterEach, describe, test } from 'node:test'

import {
  BaseDirectory,
  CheckItem,
  IconItem,
  Menu,
  MenuItem,
  RgbaImage,
  ShellWindow,
  StandardItem,
  Submenu,
  allWebviews,
  app,
  closeResource,
  currentWebview,
  currentWindow,
  path
} from '../index.js'
import { FakeBridge, uninstall } from './fake.mjs'

afterEach(uninstall)

describe('windows and web views', () => {
  test('every query goes to its window command with the window label', async () => {
    const bridge = new FakeBridge().install()
    const window = new ShellWindow('other')
    const queries = [
      ['title', 'title'], ['scaleFactor', 'scale_factor'], ['innerPosition', 'inner_position'],
      ['outerPosition', 'outer_position'], ['innerSize', 'inner_size'], ['outerSize', 'outer_size'],
      ['isFullscreen', 'is_fullscreen'], ['isMinimized', 'is_minimized'], ['isMaximized', 'is_maximized'],
      ['isFocused', 'is_focused'], ['isDecorated', 'is_decorated'], ['isResizable', 'is_resizable'],
      ['isMaximizable', 'is_maximizable'], ['isMinimizable', 'is_minimizable'], ['isClosable', 'is_closable'],
      ['isVisible', 'is_visible'], ['isEnabled', 'is_enabled'], ['isAlwaysOnTop', 'is_always_on_top'],
      ['theme', 'theme'], ['currentMonitor', 'current_monitor'], ['primaryMonitor', 'primary_monitor'],
      ['availableMonitors', 'available_monitors'], ['cursorPosition', 'cursor_position'],
      ['toggleMaximize', 'internal_toggle_maximize']
    ]
    for (const [method] of queries) await window[method]()
    await window.monitorFromPoint(10, 20)
    assert.deepEqual(bridge.calls.map(({ cmd, args }) => [cmd, args]), [
      ...queries.map(([, command]) => [`plugin:window|${command}`, { label: 'other' }]),
      ['plugin:window|monitor_from_point', { label: 'other', x: 10, y: 20 }]
    ])
  })

  test('the current window and web view come from the page metadata', async () => {
    const bridge = new FakeBridge({
      'plugin:webview|get_all_webviews': () => [{ window_label: 'main', label: 'main' }]
    }).install()
    bridge.internals.metadata = { currentWindow: { label: 'w1' }, currentWebview: { label: 'v1' } }
    assert.equal(currentWindow().label, 'w1')
    const view = currentWebview()
    assert.deepEqual([view.label, view.windowLabel, view.window().label], ['v1', 'w1', 'w1'])
    await view.position()
    await view.size()
    const [only] = await allWebviews()
    assert.deepEqual([only.label, only.windowLabel], ['main', 'main'])
    assert.deepEqual(bridge.calls.map(({ cmd, args }) => [cmd, args]), [
      ['plugin:webview|webview_position', { label: 'v1' }],
      ['plugin:webview|webview_size', { label: 'v1' }],
      ['plugin:webview|get_all_webviews', {}]
    ])
  })

  test('window listeners target the window; onFocusChanged and onCloseRequested', async () => {
    const bridge = new FakeBridge().install()
    const window = currentWindow()
    const seen = []
    const stopFocus = await window.onFocusChanged((focused) => seen.push(focused))
    await window.onCloseRequested(() => seen.push('close'))
    await window.onResized((size) => seen.push(size))
    assert.deepEqual(bridge.calls.map((call) => [call.args.event, call.args.target]), [
      ['shell://focus', { kind: 'Window', label: 'main' }],
      ['shell://blur', { kind: 'Window', label: 'main' }],
      ['shell://close-requested', { kind: 'Window', label: 'main' }],
      ['shell://resize', { kind: 'Window', label: 'main' }]
    ])
    for (const [event, payload] of [['shell://blur', null], ['shell://focus', null],
      ['shell://close-requested', null], ['shell://resize', { width: 3, height: 4 }]]) {
      bridge.deliver(event, payload, () => true)
    }
    assert.deepEqual(seen, [false, true, 'close', { width: 3, height: 4 }])
    await stopFocus()
    assert.deepEqual(bridge.unregistered, [['shell://focus', 0], ['shell://blur', 1]])
  })
})

describe('menus', () => {
  function menuBridge() {
    let next = 100
    return new FakeBridge({
      'plugin:menu|new': (args) => [next++, (args.options && args.options.id) || `item-${next}`],
      'plugin:menu|create_default': () => [1, 'default'],
      'plugin:menu|items': () => [[5, 'a', 'MenuItem'], [6, 'b', 'Check'], [7, 'c', 'Icon'], [8, 'd', 'Submenu'],
        [9, 'e', 'Predefined']],
      'plugin:menu|get': (args) => (args.id === 'none' ? null : [5, args.id, 'MenuItem']),
      'plugin:menu|set_as_window_menu': () => [3, 'old'],
      'plugin:menu|set_as_app_menu': () => null
    }).install()
  }

  test('an action becomes a channel that hands the activated id to it', async () => {
    const bridge = menuBridge()
    const activated = []
    const save = await MenuItem.create({ id: 'save', text: 'Save', accelerator: 'CmdOrCtrl+S', action: (id) => activated.push(id) })
    const [call] = bridge.calls
    assert.deepEqual(call.args.kind, 'MenuItem')
    assert.deepEqual(call.args.options, { id: 'save', text: 'Save', accelerator: 'CmdOrCtrl+S' })
    assert.match(call.args.handler, /^__CHANNEL__:\d+$/)
    assert.deepEqual([save.rid, save.id, save.kind], [100, 'save', 'MenuItem'])
    bridge.send(call.args.handler, { message: 'save', index: 0 })
    bridge.send(call.args.handler, { message: 'save', index: 1 })
    assert.deepEqual(activated, ['save', 'save'])
  })

  test('items: existing objects as [rid, kind], new ones as the shell reads them', async () => {
    const bridge = menuBridge()
    const image = RgbaImage.fromRid(42)
    const check = await CheckItem.create({ text: 'Auto-save', checked: true })
    await Menu.create({
      id: 'bar',
      items: [
        check,
        { item: 'Separator' },
        { item: { About: { name: 'Notes' } } },
        { text: 'Open', action: () => {} },
        { text: 'Recent', items: [{ text: 'a.txt' }], icon: 'Folder' },
        { text: 'Pic', icon: image }
      ]
    })
    const { options } = bridge.calls[1].args
    assert.equal(options.id, 'bar')
    assert.deepEqual(options.items[0], [100, 'Check'])
    assert.deepEqual(options.items.slice(1, 3), [{ item: 'Separator' }, { item: { About: { name: 'Notes' } } }])
    assert.match(options.items[3].handler, /^__CHANNEL__:\d+$/)
    assert.deepEqual(options.items[4], { text: 'Recent', items: [{ text: 'a.txt' }], icon: 'Folder' })
    assert.deepEqual(options.items[5], { text: 'Pic', icon: 42 })
  })

  test('answers become objects of their kind; popup, menu bars and the default menu', async () => {
    const bridge = menuBridge()
    const menu = await Menu.createDefault()
    const items = await menu.items()
    assert.deepEqual(items.map((item) => item.constructor), [MenuItem, CheckItem, IconItem, Submenu, StandardItem])
    assert.deepEqual(items.map((item) => [item.rid, item.id, item.kind]),
      [[5, 'a', 'MenuItem'], [6, 'b', 'Check'], [7, 'c', 'Icon'], [8, 'd', 'Submenu'], [9, 'e', 'Predefined']])
    assert.equal(await menu.get('none'), null)
    assert.equal((await menu.get('x')).id, 'x')
    await menu.popup({ at: { x: 10, y: 20 } })
    await menu.popup({ at: { Physical: { x: 1, y: 2 } }, window: 'main' })
    const replaced = await menu.setAsWindowMenu()
    assert.deepEqual([replaced.rid, replaced.id, replaced.kind], [3, 'old', 'Menu'])
    assert.equal(await menu.setAsAppMenu(), null)
    await items[1].setChecked(true)
    await items[0].setAccelerator(null)
    await menu.remove(items[0])
    assert.deepEqual(bridge.calls.slice(4).map(({ cmd, args }) => [cmd, args]), [
      ['plugin:menu|popup', { rid: 1, kind: 'Menu', at: { Logical: { x: 10, y: 20 } } }],
      ['plugin:menu|popup', { rid: 1, kind: 'Menu', at: { Physical: { x: 1, y: 2 } }, window: 'main' }],
      ['plugin:menu|set_as_window_menu', { rid: 1 }],
      ['plugin:menu|set_as_app_menu', { rid: 1 }],
      ['plugin:menu|set_checked', { rid: 6, checked: true }],
      ['plugin:menu|set_accelerator', { rid: 5, kind: 'MenuItem', accelerator: null }],
      ['plugin:menu|remove', { rid: 1, kind: 'Menu', item: [5, 'MenuItem'] }]
    ])
  })
})

describe('paths, the app, images and resources', () => {
  test('BaseDirectory numbers the directories 1 to 23 as the shell does', () => {
    assert.deepEqual(Object.entries(BaseDirectory), [
      ['Audio', 1], ['Cache', 2], ['Config', 3], ['Data', 4], ['LocalData', 5], ['Document', 6], ['Download', 7],
      ['Picture', 8], ['Public', 9], ['Video', 10], ['Resource', 11], ['Temp', 12], ['AppConfig', 13],
      ['AppData', 14], ['AppLocalData', 15], ['AppCache', 16], ['AppLog', 17], ['Desktop', 18], ['Executable', 19],
      ['Font', 20], ['Home', 21], ['Runtime', 22], ['Template', 23]
    ])
  })

  test('path and app helpers send what their commands read', async () => {
    const bridge = new FakeBridge().install()
    await path.resolveDirectory(BaseDirectory.AppConfig)
    await path.resolveDirectory(BaseDirectory.AppConfig, 'a/b')
    await path.resolve('a', '..', 'b')
    await path.normalize('a/./b')
    await path.join('a', '../b', 'c/')
    await path.dirname('/x/y')
    await path.extname('/x/y.txt')
    await path.basename('/x/y.txt')
    await path.basename('/x/y.txt', '.txt')
    await path.isAbsolute('/x')
    for (const query of ['name', 'version', 'identifier', 'frameworkVersion', 'bundleType']) await app[query]()
    assert.deepEqual(bridge.calls.map(({ cmd, args }) => [cmd, args]), [
      ['plugin:path|resolve_directory', { directory: 13 }],
      ['plugin:path|resolve_directory', { directory: 13, path: 'a/b' }],
      ['plugin:path|resolve', { paths: ['a', '..', 'b'] }],
      ['plugin:path|normalize', { path: 'a/./b' }],
      ['plugin:path|join', { paths: ['a', '../b', 'c/'] }],
      ['plugin:path|dirname', { path: '/x/y' }],
      ['plugin:path|extname', { path: '/x/y.txt' }],
      ['plugin:path|basename', { path: '/x/y.txt' }],
      ['plugin:path|basename', { path: '/x/y.txt', ext: '.txt' }],
      ['plugin:path|is_absolute', { path: '/x' }],
      ...['name', 'version', 'identifier', 'framework_version', 'bundle_type'].map((c) => [`plugin:app|${c}`, {}])
    ])
    assert.deepEqual([path.sep(), path.delimiter()], ['/', ':'])
  })

  test('an image sends its Uint8Array as it is and reads its pixels back as one', async () => {
    const bridge = new FakeBridge({
      'plugin:image|new': () => 9,
      'plugin:image|rgba': () => [1, 2, 3, 4],
      'plugin:image|size': () => ({ width: 1, height: 1 })
    }).install()
    const pixels = new Uint8Array([1, 2, 3, 4])
    const image = await RgbaImage.create(pixels, 1, 1)
    assert.equal(bridge.calls[0].raw.rgba, pixels)
    assert.deepEqual(await image.rgba(), new Uint8Array([1, 2, 3, 4]))
    assert.deepEqual(await image.size(), { width: 1, height: 1 })
    await image.close()
    await closeResource(10)
    assert.deepEqual(bridge.calls.slice(3).map(({ cmd, args }) => [cmd, args]), [
      ['plugin:resources|close', { rid: 9 }],
      ['plugin:resources|close', { rid: 10 }]
    ])
    // As an image argument it is its resource id.
    assert.equal(JSON.stringify({ icon: image }), '{"icon":9}')
  })
})
