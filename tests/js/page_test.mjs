// The bridge scripts as a page sees them: globals, invoke over the ipc scheme
// and over script messages, the payload encoder, callbacks, events and drag
// regions. Run by ctest (js_page_tests) with OSTREL_JS_DUMP set.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import vm from 'node:vm'

import { KEY, Page, allScripts, failLoad, okJson, renderScripts, response } from './page.mjs'

const rendered = renderScripts()
const scripts = allScripts(rendered)
const bytes = (buffer) => [...new Uint8Array(buffer)]

describe('injected scripts', () => {
  test('each parses alone and all run in injection order', () => {
    for (const source of scripts) {
      assert.doesNotThrow(() => new vm.Script(source))
    }
    const page = new Page(scripts)
    assert.equal(page.run('window.isShell'), true)
    assert.deepEqual(page.errors, [])
  })

  test('globals are read-only, not enumerable and not configurable', () => {
    const page = new Page(scripts)
    const globals = [
      ['window', 'isShell'],
      ['window', '__SHELL_INTERNALS__'],
      ['window', '__internal_unstable_listeners_function_id__'],
      ['window', '__SHELL_EVENT_PLUGIN_INTERNALS__'],
      ['window.__SHELL_INTERNALS__.plugins', 'path'],
      ...[
        'postMessage', 'isDocument', 'metadata', '__SHELL_PATTERN__', 'ipc', 'convertFileSrc', 'transformCallback',
        'unregisterCallback', 'runCallback', 'callbacks', 'invoke'
      ].map((name) => ['window.__SHELL_INTERNALS__', name])
    ]
    for (const [owner, name] of globals) {
      const d = page.run(`Object.getOwnPropertyDescriptor(${owner}, ${JSON.stringify(name)})`)
      assert.ok(d, `${owner}.${name} is defined`)
      assert.deepEqual(
        { writable: d.writable, enumerable: d.enumerable, configurable: d.configurable },
        { writable: false, enumerable: false, configurable: false },
        `${owner}.${name}`
      )
      assert.equal(d.get, undefined)
    }
    // Assignments do nothing, in sloppy mode, and throw in strict mode.
    page.run('window.isShell = false; window.__SHELL_INTERNALS__.invoke = null')
    assert.equal(page.run('window.isShell'), true)
    assert.equal(page.run('typeof window.__SHELL_INTERNALS__.invoke'), 'function')
    assert.throws(() => page.run('"use strict"; window.__SHELL_INTERNALS__.ipc = () => {}'), { name: 'TypeError' })
  })

  test('values of the namespace', () => {
    const page = new Page(scripts)
    assert.equal(
      page.run('JSON.stringify(window.__SHELL_INTERNALS__.metadata)'),
      '{"currentWindow":{"label":"main"},"currentWebview":{"label":"main"}}'
    )
    assert.equal(page.run('JSON.stringify(window.__SHELL_INTERNALS__.__SHELL_PATTERN__)'), '{"pattern":"brownfield"}')
    assert.equal(page.run('Object.isFrozen(window.__SHELL_INTERNALS__.__SHELL_PATTERN__)'), true)
    assert.equal(page.run('Object.isFrozen(window.__SHELL_INTERNALS__.ipc)'), true)
    assert.equal(page.run('JSON.stringify(window.__SHELL_INTERNALS__.plugins.path)'), '{"sep":"/","delimiter":":"}')
    assert.equal(page.run('window.__SHELL_INTERNALS__.callbacks instanceof Map'), true)
    assert.equal(page.run('typeof window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener'), 'function')
    // The prototype freeze is off unless asked for.
    assert.equal(page.run('Object.isFrozen(Object.prototype)'), false)
  })

  test('an existing namespace object is kept', () => {
    const page = new Page([])
    page.run('window.__SHELL_INTERNALS__ = { plugins: { mine: 1 }, own: true }')
    for (const source of scripts) {
      page.run(source)
    }
    assert.equal(page.run('window.__SHELL_INTERNALS__.own'), true)
    assert.equal(page.run('window.__SHELL_INTERNALS__.plugins.mine'), 1)
    assert.equal(page.run('typeof window.__SHELL_INTERNALS__.invoke'), 'function')
  })

  test('the invoke key is not reachable from any global', () => {
    const page = new Page(scripts)
    const found = page.run(`(function () {
      const seen = new Set()
      const hits = []
      function walk(value, path, depth) {
        if (value === null || (typeof value !== 'object' && typeof value !== 'function')) {
          if (String(value).includes(${JSON.stringify(KEY)})) hits.push(path)
          return
        }
        if (seen.has(value) || depth > 6) return
        seen.add(value)
        if (typeof value === 'function' && Function.prototype.toString.call(value).includes(${JSON.stringify(KEY)})) hits.push(path + '()')
        if (value instanceof Map) for (const [k, v] of value) walk(v, path + '.get(' + k + ')', depth + 1)
        for (const name of Reflect.ownKeys(value)) {
          const d = Object.getOwnPropertyDescriptor(value, name)
          if (d && 'value' in d) walk(d.value, path + '.' + String(name), depth + 1)
        }
      }
      walk(window, 'window', 0)
      return hits
    })()`)
    assert.deepEqual([...found], [])
  })

  test('the prototype freeze runs first when switched on', async () => {
    const frozen = allScripts(renderScripts(['--freeze']))
    const page = new Page(frozen)
    assert.equal(page.run('Object.isFrozen(Object.prototype)'), true)
    // The bridge still works on a frozen prototype.
    page.respond = () => okJson('"t"')
    assert.equal(await page.run("window.__SHELL_INTERNALS__.invoke('plugin:window|title')"), 't')
  })
})

describe('strict mode', () => {
  test('every script is strict throughout', () => {
    for (const source of scripts) {
      assert.match(source, /^\(function \(\) \{\n {2}'use strict'\n/m, source.slice(0, 80))
    }
  })

  // Page functions the bridge calls, each noting its own caller: in strict
  // code the caller of a page function is hidden (null).
  test('page code the bridge calls back cannot reach the bridge through caller', async () => {
    const page = new Page(scripts, failLoad)
    page.run(`
      globalThis.callers = {}
      const note = (name, fn) => { callers[name] = fn.caller }
      console.warn = function warn() { note('console.warn', warn) }
      encodeURIComponent = function encode(text) { note('encodeURIComponent', encode); return text }
      globalThis.payload = {
        toJSON: function toJSON() { note('toJSON', toJSON); return {} },
        map: new Map([['k', 1]]),
        channel: { __SHELL_TO_IPC_KEY__: function toKey() { note('__SHELL_TO_IPC_KEY__', toKey); return 'k' } }
      }
      Map.prototype.entries = function entries() { note('Map entries', entries); return [['k', 1]] }
    `)
    page.run(`window.__SHELL_INTERNALS__.invoke('plugin:a|b', { payload, map: payload.map, c: payload.channel })`)
    page.run(`window.__SHELL_INTERNALS__.invoke('plugin:a|b', payload)`)
    page.run(`window.__SHELL_INTERNALS__.runCallback(window.__SHELL_INTERNALS__.transformCallback(
      function callback() { note('callback', callback) }, true), 1)`)
    page.listen('e', 1, page.run(`window.__SHELL_INTERNALS__.transformCallback(
      function listener() { note('listener', listener) })`))
    page.run(`window['__internal_unstable_listeners_function_id__']({ event: 'e', payload: 1 }, [1])`)
    await page.settle()
    page.run('window.__SHELL_INTERNALS__.runCallback(1, 1)')  // no such callback: a warning
    const callers = page.run('callers')
    assert.deepEqual(Object.keys(callers).sort(), [
      'Map entries', '__SHELL_TO_IPC_KEY__', 'callback', 'console.warn', 'encodeURIComponent', 'listener', 'toJSON'
    ])
    for (const [name, caller] of Object.entries(callers)) {
      assert.equal(caller, null, `${name} was called by ${caller}`)
    }
  })
})

describe('convertFileSrc', () => {
  const page = new Page(scripts)
  const cases = [
    [['/home/u/a b.png'], 'asset://localhost/%2Fhome%2Fu%2Fa%20b.png'],
    [['plugin:window|title', 'ipc'], 'ipc://localhost/plugin%3Awindow%7Ctitle'],
    [['ä?#&'], 'asset://localhost/%C3%A4%3F%23%26'],
    [['', 'ipc'], 'ipc://localhost/']
  ]
  for (const [args, expected] of cases) {
    test(JSON.stringify(args), () => {
      assert.equal(page.run(`window.__SHELL_INTERNALS__.convertFileSrc(...${JSON.stringify(args)})`), expected)
    })
  }
})

describe('invoke over the ipc scheme', () => {
  test('sends a POST with the JSON body and the four bridge headers', async () => {
    const page = new Page(scripts, () => okJson('"My title"'))
    const result = await page.run("window.__SHELL_INTERNALS__.invoke('plugin:window|title')")
    assert.equal(result, 'My title')
    assert.equal(page.requests.length, 1)
    const [request] = page.requests
    assert.equal(request.url, 'ipc://localhost/plugin%3Awindow%7Ctitle')
    assert.equal(request.method, 'POST')
    assert.equal(request.body.toString(), '{}')
    const { 'shell-callback': callback, 'shell-error': error, ...rest } = request.headers
    assert.match(callback, /^\d+$/)
    assert.match(error, /^\d+$/)
    assert.notEqual(callback, error)
    assert.ok(Number(callback) <= 0xffffffff && Number(error) <= 0xffffffff)
    assert.deepEqual(rest, { 'content-type': 'application/json', 'shell-invoke-key': KEY })
    // Both callbacks are gone once the promise settled.
    assert.equal(page.run('window.__SHELL_INTERNALS__.callbacks.size'), 0)
    assert.deepEqual(page.messages, [])
  })

  for (const [kind, headers] of [
    ['object', "{ 'X-Extra': 'yes', 'Shell-Invoke-Key': 'forged', 'content-type': 'text/html' }"],
    ['Headers', "new Headers([['X-Extra', 'yes'], ['Shell-Invoke-Key', 'forged'], ['Content-Type', 'text/html']])"]
  ]) {
    test(`option headers (${kind}) are sent, the bridge headers override them`, async () => {
      const page = new Page(scripts)
      await page.run(`window.__SHELL_INTERNALS__.invoke('plugin:app|version', { a: 1 }, { headers: ${headers} })`)
      const [request] = page.requests
      assert.equal(request.headers['x-extra'], 'yes')
      assert.equal(request.headers['shell-invoke-key'], KEY)
      assert.equal(request.headers['content-type'], 'application/json')
      assert.equal(request.body.toString(), '{"a":1}')
    })
  }

  // Ids as invoke makes them, at the edges of what a number prints as, and
  // ids that are not numbers, which Headers trims and turns into text.
  for (const [callback, error, expected] of [
    ['0', '4294967295', ['0', '4294967295']],
    ['-0', '1.5', ['0', '1.5']],
    ['NaN', '1e21', ['NaN', '1e+21']],
    ["' 7 '", "'8\\t'", ['7', '8']],
    ['{ toString: () => "9" }', '[10]', ['9', '10']]
  ]) {
    test(`the bridge headers are written alike with and without option headers (ids ${callback}, ${error})`, () => {
      const page = new Page(scripts)
      for (const options of ['undefined', '{ headers: {} }']) {
        page.run(`window.__SHELL_INTERNALS__.postMessage({
          cmd: 'plugin:a|b', callback: ${callback}, error: ${error}, payload: [1], options: ${options} })`)
      }
      const [plain, withOptions] = page.requests
      assert.deepEqual(plain.headerList, withOptions.headerList)
      assert.deepEqual(plain.headerList, [
        ['content-type', 'application/octet-stream'],
        ['shell-callback', expected[0]],
        ['shell-error', expected[1]],
        ['shell-invoke-key', KEY]
      ])
    })
  }

  // [Shell-Response, Content-Type, body, settles as, value as JSON or bytes]
  const answers = [
    ['ok', 'application/json', '{"a":[1,2]}', 'resolved', '{"a":[1,2]}'],
    ['ok', 'application/json, text/plain', '3', 'resolved', '3'],
    ['error', 'application/json', '"Command x not allowed by ACL"', 'rejected', '"Command x not allowed by ACL"'],
    [null, 'text/plain', 'missing Origin header', 'rejected', '"missing Origin header"'],
    ['OK', 'application/json', '1', 'rejected', '1'],
    ['ok', 'text/plain', 'plain', 'resolved', '"plain"'],
    ['ok', 'application/octet-stream', new Uint8Array([0, 7, 255]), 'resolved', [0, 7, 255]],
    ['ok', null, new Uint8Array([9]), 'resolved', [9]],
    // Only the part before the first comma counts, so a parameter makes it bytes.
    ['ok', 'application/json; charset=utf-8', '5', 'resolved', [53]]
  ]
  for (const [shellResponse, contentType, body, outcome, expected] of answers) {
    test(`answer ${shellResponse} / ${contentType} is ${outcome}`, async () => {
      const headers = {}
      if (shellResponse !== null) headers['Shell-Response'] = shellResponse
      if (contentType !== null) headers['Content-Type'] = contentType
      const page = new Page(scripts, () => response(body, headers))
      const settled = await page
        .run("window.__SHELL_INTERNALS__.invoke('plugin:x|y')")
        .then((value) => ['resolved', value], (value) => ['rejected', value])
      assert.equal(settled[0], outcome)
      if (Array.isArray(expected)) {
        assert.equal(Object.prototype.toString.call(settled[1]), '[object ArrayBuffer]')
        assert.deepEqual(bytes(settled[1]), expected)
      } else {
        assert.equal(JSON.stringify(settled[1]), expected)
      }
      assert.equal(page.run('window.__SHELL_INTERNALS__.callbacks.size'), 0)
    })
  }
})

describe('fallback to script messages', () => {
  for (const [name, respond] of [
    ['the request fails', failLoad],
    ['the answer cannot be read', () => okJson('{not json')]
  ]) {
    test(`when ${name}, the same request goes as a script message`, async () => {
      const page = new Page(scripts, respond)
      const pending = page.run(
        "window.__SHELL_INTERNALS__.invoke('plugin:path|resolve', { path: 'a' }, { headers: { 'X-A': '1' } })"
      )
      await page.settle()
      assert.equal(page.requests.length, 1)
      assert.equal(page.warnings.length, 1)
      assert.match(page.warnings[0], /script messages/)
      assert.equal(page.messages.length, 1)
      const record = JSON.parse(page.messages[0])
      assert.equal(record.callback, Number(page.requests[0].headers['shell-callback']))
      assert.equal(record.error, Number(page.requests[0].headers['shell-error']))
      assert.deepEqual(record, {
        cmd: 'plugin:path|resolve',
        callback: record.callback,
        error: record.error,
        options: { headers: { 'X-A': '1' }, customProtocolIpcBlocked: true },
        payload: { path: 'a' },
        __SHELL_INVOKE_KEY__: KEY
      })
      // The host answers by script; the promise settles from that.
      page.run(`window.__SHELL_INTERNALS__.runCallback(${record.callback}, "done")`)
      assert.equal(await pending, 'done')

      // Later requests skip the scheme; bytes travel as arrays of numbers.
      page.run("window.__SHELL_INTERNALS__.invoke('plugin:a|b', new Uint8Array([1, 2]))")
      assert.equal(page.requests.length, 1)
      const second = JSON.parse(page.messages[1])
      assert.deepEqual(second.payload, [1, 2])
      assert.deepEqual(second.options, { customProtocolIpcBlocked: true })
      assert.equal(page.warnings.length, 1)
    })
  }

  test('option headers given as a Headers object keep their entries', async () => {
    const page = new Page(scripts, failLoad)
    page.run("window.__SHELL_INTERNALS__.invoke('plugin:a|b', {}, { headers: new Headers({ 'X-A': '1' }) })")
    await page.settle()
    assert.deepEqual(JSON.parse(page.messages[0]).options, {
      headers: { 'x-a': '1' },
      customProtocolIpcBlocked: true
    })
  })

  test('a callback that throws does not resend the request', async () => {
    const page = new Page(scripts, () => okJson('1'))
    page.run(`window.__SHELL_INTERNALS__.postMessage({
      cmd: 'plugin:x|y',
      callback: window.__SHELL_INTERNALS__.transformCallback(() => { throw new Error('page bug') }, true),
      error: window.__SHELL_INTERNALS__.transformCallback(() => {}, true),
      payload: {}
    })`)
    // The page's error surfaces as an unhandled rejection, as a page error
    // should; the test runner's own handler is set aside meanwhile.
    const runnerHandlers = process.listeners('unhandledRejection')
    process.removeAllListeners('unhandledRejection')
    const unhandled = []
    process.on('unhandledRejection', (reason) => unhandled.push(String(reason)))
    try {
      await page.settle(20)
    } finally {
      process.removeAllListeners('unhandledRejection')
      for (const handler of runnerHandlers) process.on('unhandledRejection', handler)
    }
    assert.equal(page.requests.length, 1)
    assert.deepEqual(page.messages, [])
    assert.deepEqual(page.warnings, [])
    assert.deepEqual(unhandled, ['Error: page bug'])
  })
})

describe('the document token', () => {
  const guarded = (token, script) => `if (window.__SHELL_INTERNALS__.isDocument('${token}')) {\n${script}\n}`

  test('the bridge announces a token of its own with the invoke key, before page code runs', () => {
    const pages = [new Page(scripts), new Page(scripts)]
    for (const page of pages) {
      assert.equal(page.announcements.length, 1)
      assert.deepEqual(Object.keys(page.announcements[0]), ['__SHELL_DOCUMENT__', '__SHELL_INVOKE_KEY__'])
      assert.match(page.token, /^[0-9a-f]{32}$/)
      assert.equal(page.announcements[0].__SHELL_INVOKE_KEY__, KEY)
      assert.deepEqual(page.messages, [])
    }
    assert.notEqual(pages[0].token, pages[1].token)
  })

  test('a script behind another document\'s check runs nothing in this one', () => {
    const page = new Page(scripts)
    const other = new Page(scripts).token
    page.run('globalThis.seen = []')
    const id = page.run('window.__SHELL_INTERNALS__.transformCallback((d) => seen.push(d), false)')
    page.run(guarded(other, `window.__SHELL_INTERNALS__.runCallback(${id}, 'not mine')`))
    page.run(guarded(page.token, `window.__SHELL_INTERNALS__.runCallback(${id}, 'mine')`))
    assert.deepEqual([...page.run('seen')], ['mine'])
    assert.deepEqual(page.warnings, [])
    assert.equal(page.run(`window.__SHELL_INTERNALS__.isDocument(${JSON.stringify(other)})`), false)
    assert.equal(page.run('window.__SHELL_INTERNALS__.isDocument(undefined)'), false)
  })

  // The engine cancels a document's requests when a navigation away from it
  // begins (after beforeunload): such a request ends there, not as a script
  // message from the page that is being left.
  for (const [name, trusted, leaves] of [
    ['a navigation away', true, true],
    ["page code's own beforeunload", false, false]
  ]) {
    test(`a request that fails after ${name} ${leaves ? 'is not sent again' : 'goes as a script message'}`, async () => {
      const page = new Page(scripts, failLoad)
      page.dispatch('beforeunload', { trusted })
      const settled = []
      page
        .run("window.__SHELL_INTERNALS__.invoke('plugin:event|emit', { event: 'e' })")
        .then((value) => settled.push(['resolved', value]), (reason) => settled.push(['rejected', reason]))
      await page.settle()
      if (leaves) {
        assert.deepEqual(settled, [['rejected', 'the request was cancelled: the page is being left']])
        assert.deepEqual(page.messages, [])
        assert.deepEqual(page.warnings, [])
      } else {
        assert.deepEqual(settled, [])  // the answer would come by script
        assert.equal(page.messages.length, 1)
        assert.equal(JSON.parse(page.messages[0]).cmd, 'plugin:event|emit')
      }
    })
  }

  test('back from the page cache, the document announces itself again and sends as before', async () => {
    const page = new Page(scripts, failLoad)
    const token = page.token
    page.dispatch('beforeunload')
    page.dispatch('pageshow', { persisted: false })
    page.dispatch('pageshow', { persisted: true, trusted: false })
    assert.equal(page.announcements.length, 1)
    page.dispatch('pageshow', { persisted: true })
    assert.equal(page.announcements.length, 2)
    assert.equal(page.token, token)
    page.run("window.__SHELL_INTERNALS__.invoke('plugin:a|b')")
    await page.settle()
    assert.equal(page.messages.length, 1)
  })
})

describe('payload encoder', () => {
  // [payload expression, Content-Type, body as text or bytes]
  const cases = [
    ['new Uint8Array([1, 2, 255]).buffer', 'application/octet-stream', [1, 2, 255]],
    ['new Uint8Array([4, 5])', 'application/octet-stream', [4, 5]],
    ['new Uint8Array([9, 8, 7, 6]).subarray(1, 3)', 'application/octet-stream', [8, 7]],
    ['new Uint16Array([0x0102])', 'application/octet-stream', [2, 1]],
    ['new DataView(new Uint8Array([3, 4]).buffer)', 'application/octet-stream', [3, 4]],
    // A plain array of byte values is posted as those bytes, not as its text.
    ['[1, 2, 255]', 'application/octet-stream', [1, 2, 255]],
    ["({ m: new Map([['a', 1], ['b', [2]]]) })", 'application/json', '{"m":{"a":1,"b":[2]}}'],
    ['({ b: new Uint8Array([1, 2]), c: new Uint8Array([3]).buffer })', 'application/json', '{"b":[1,2],"c":[3]}'],
    [
      "({ onEvent: { __SHELL_TO_IPC_KEY__() { return '__CHANNEL__:7' } }, n: null })",
      'application/json',
      '{"onEvent":"__CHANNEL__:7","n":null}'
    ],
    ['({ f: new Float32Array([1]) })', 'application/json', '{"f":{"0":1}}'],
    ["'text'", 'application/json', '"text"'],
    ['null', 'application/json', 'null'],
    ['undefined', 'application/json', '{}']
  ]
  for (const [payload, contentType, body] of cases) {
    test(payload, async () => {
      const page = new Page(scripts)
      await page.run(`window.__SHELL_INTERNALS__.invoke('plugin:x|y', ${payload})`)
      const [request] = page.requests
      assert.equal(request.headers['content-type'], contentType)
      if (Array.isArray(body)) {
        assert.deepEqual([...request.body], body)
      } else {
        assert.equal(request.body.toString(), body)
      }
    })
  }
})

describe('byte arrays inside a JSON payload', () => {
  // The encoder writes them from the bytes; the text must be what
  // JSON.stringify writes with a replacer that turns them into arrays.
  const reference = `(value) => JSON.stringify(value, (key, v) =>
    v instanceof Map ? Object.fromEntries(v.entries())
      : v instanceof Uint8Array ? Array.from(v)
      : v instanceof ArrayBuffer ? Array.from(new Uint8Array(v))
      : v !== null && typeof v === 'object' && typeof v.__SHELL_TO_IPC_KEY__ === 'function' ? v.__SHELL_TO_IPC_KEY__()
      : v)`
  const every = 'Uint8Array.from({ length: 256 }, (_, i) => i)'
  const payloads = [
    ['an empty array', '({ rgba: new Uint8Array(0) })'],
    ['every byte value', `({ rgba: ${every}, width: 16, height: 4 })`],
    ['a view into a larger buffer', `({ v: ${every}.subarray(250, 253) })`],
    ['an ArrayBuffer', `({ b: ${every}.buffer })`],
    ['a large array', '({ rgba: Uint8Array.from({ length: 300000 }, (_, i) => (i * 7919) % 256) })'],
    ['several, nested', `({ a: [new Uint8Array([1]), { b: new Uint8Array([2, 3]) }], c: new Uint8Array([4]).buffer, d: 5 })`],
    ['the same array twice', '(() => { const u = new Uint8Array([7, 8]); return { x: u, y: [u, u] } })()'],
    ['text around them', `({ before: 'é ✓ 😀 \\ " \\ud800 \\n', u: new Uint8Array([9]), after: '\\u2028' })`],
    ['a string that looks like a placeholder', `({ s: 'bytes-1-2-3-4-0', t: '"bytes-1-2-3-4-0"', u: new Uint8Array([1]) })`],
    ['inside a Map', "({ m: new Map([['k', new Uint8Array([6])]]) })"],
    ['from __SHELL_TO_IPC_KEY__', '({ k: { __SHELL_TO_IPC_KEY__: () => new Uint8Array([3, 2, 1]) } })'],
    ['from toJSON', '({ j: { toJSON: () => new Uint8Array([4, 5]) } })'],
    ['a Uint8Array subclass', '(() => { class Pixels extends Uint8Array {} return { p: new Pixels([1, 2]) } })()'],
    ['other typed arrays stay objects', '({ f: new Float32Array([1.5]), c: new Uint8ClampedArray([2]), u: new Uint8Array([3]) })']
  ]
  for (const [name, payload] of payloads) {
    test(name, async () => {
      const page = new Page(scripts)
      const expected = page.run(`(${reference})(${payload})`)
      await page.run(`window.__SHELL_INTERNALS__.invoke('plugin:x|y', ${payload})`)
      const [request] = page.requests
      assert.equal(request.headers['content-type'], 'application/json')
      assert.equal(request.body.toString('utf8'), expected)
      // The script-message transport writes the same text into the record.
      const fallback = new Page(scripts, failLoad)
      fallback.run(`window.__SHELL_INTERNALS__.invoke('plugin:x|y', ${payload})`)
      await fallback.settle()
      assert.equal(fallback.messages.length, 1)
      assert.ok(fallback.messages[0].includes(`"payload":${expected},`), name)
    })
  }

  test('a getter that sends a request of its own meanwhile', async () => {
    const page = new Page(scripts)
    const payload = `({ a: new Uint8Array([1]), get b() {
      window.__SHELL_INTERNALS__.invoke('plugin:x|inner', { c: new Uint8Array([2, 3]), d: new Uint8Array([4]) })
      return new Uint8Array([5])
    }, e: new Uint8Array([6]) })`
    await page.run(`window.__SHELL_INTERNALS__.invoke('plugin:x|outer', ${payload})`)
    await page.settle()
    const bodies = Object.fromEntries(page.requests.map((r) => [r.url, r.body.toString()]))
    assert.deepEqual(bodies, {
      'ipc://localhost/plugin%3Ax%7Cinner': '{"c":[2,3],"d":[4]}',
      'ipc://localhost/plugin%3Ax%7Couter': '{"a":[1],"b":[5],"e":[6]}'
    })
  })

  test('an object that only pretends to be one fails the request', async () => {
    const page = new Page(scripts)
    await assert.rejects(page.run("window.__SHELL_INTERNALS__.invoke('plugin:x|y', { u: Object.create(Uint8Array.prototype) })"),
      { name: 'TypeError' })
    assert.equal(page.requests.length, 0)
  })
})

describe('callbacks', () => {
  test('a once callback runs once, then its id is unknown', () => {
    const page = new Page(scripts)
    page.run('globalThis.seen = []')
    const id = page.run('window.__SHELL_INTERNALS__.transformCallback((d) => seen.push(d), true)')
    assert.ok(Number.isInteger(id) && id >= 0 && id <= 0xffffffff)
    page.run(`window.__SHELL_INTERNALS__.runCallback(${id}, 'a'); window.__SHELL_INTERNALS__.runCallback(${id}, 'b')`)
    assert.deepEqual([...page.run('seen')], ['a'])
    assert.equal(page.warnings.length, 1)
    assert.ok(page.warnings[0].includes(String(id)))
    assert.match(page.warnings[0], /reloaded/)
  })

  test('a lasting callback runs until unregistered', () => {
    const page = new Page(scripts)
    page.run('globalThis.seen = []')
    const id = page.run('window.__SHELL_INTERNALS__.transformCallback((d) => seen.push(d), false)')
    page.run(`[1, 2].forEach((d) => window.__SHELL_INTERNALS__.runCallback(${id}, d))`)
    page.run(`window.__SHELL_INTERNALS__.unregisterCallback(${id})`)
    page.run(`window.__SHELL_INTERNALS__.runCallback(${id}, 3)`)
    assert.deepEqual([...page.run('seen')], [1, 2])
    assert.equal(page.warnings.length, 1)
  })

  test('an id still in use is never given out again', () => {
    const page = new Page(scripts)
    // Random numbers that repeat the first draw twice before a new one.
    page.run(`{
      const draws = [7, 7, 7, 9, 7]
      globalThis.crypto = { getRandomValues: (array) => { array[0] = draws.shift(); return array } }
      globalThis.seen = []
    }`)
    const first = page.run('window.__SHELL_INTERNALS__.transformCallback((d) => seen.push(["first", d]), true)')
    const second = page.run('window.__SHELL_INTERNALS__.transformCallback((d) => seen.push(["second", d]), true)')
    assert.deepEqual([first, second], [7, 9])
    page.run(`window.__SHELL_INTERNALS__.runCallback(9, 'b'); window.__SHELL_INTERNALS__.runCallback(7, 'a')`)
    assert.deepEqual(page.run('JSON.stringify(seen)'), '[["second","b"],["first","a"]]')
    // Once free, an id may come again.
    assert.equal(page.run('window.__SHELL_INTERNALS__.transformCallback(() => {}, true)'), 7)
  })

  test('a callback id without a function runs as a no-op', () => {
    const page = new Page(scripts)
    const id = page.run('window.__SHELL_INTERNALS__.transformCallback(undefined, true)')
    assert.doesNotThrow(() => page.run(`window.__SHELL_INTERNALS__.runCallback(${id}, 1)`))
    assert.deepEqual(page.warnings, [])
  })

  test('an answer to the error callback also drops the success callback', async () => {
    const page = new Page(scripts, () => new Promise(() => {}))
    const pending = page.run("window.__SHELL_INTERNALS__.invoke('plugin:x|y')")
    const [request] = page.requests
    assert.equal(page.run('window.__SHELL_INTERNALS__.callbacks.size'), 2)
    page.run(`window.__SHELL_INTERNALS__.runCallback(${request.headers['shell-error']}, 'no')`)
    await assert.rejects(pending, (value) => value === 'no')
    assert.equal(page.run('window.__SHELL_INTERNALS__.callbacks.size'), 0)
  })

  test('invoke waits for the ipc function and then sends in order', async () => {
    const { parts } = rendered
    const page = new Page([parts.isShell, parts.sender, parts.metadata, parts.core])
    const first = page.run("window.__SHELL_INTERNALS__.invoke('plugin:a|first')")
    const second = page.run("window.__SHELL_INTERNALS__.invoke('plugin:a|second')")
    await page.settle(70)
    assert.equal(page.requests.length, 0)
    page.run(parts.ipc)
    await Promise.all([first, second])
    assert.deepEqual(
      page.requests.map((r) => r.url),
      ['ipc://localhost/plugin%3Aa%7Cfirst', 'ipc://localhost/plugin%3Aa%7Csecond']
    )
  })
})

describe('events', () => {
  function pageWithListeners() {
    const page = new Page(scripts)
    page.run('globalThis.calls = []')
    const handler = (name) =>
      page.run(`window.__SHELL_INTERNALS__.transformCallback((e) => calls.push([${JSON.stringify(name)}, e.id, e.event, e.payload]))`)
    const h1 = handler('one')
    const h2 = handler('two')
    page.listen('shell://resize', 1, h1)
    page.listen('shell://resize', 2, h2, { kind: 'Window', label: 'main' })
    return { page, h1, h2 }
  }
  const fn = "window['__internal_unstable_listeners_function_id__']"

  test('each listener gets the event with its own id; unknown ids are skipped', () => {
    const { page } = pageWithListeners()
    page.run(`${fn}({ event: 'shell://resize', payload: { width: 3 } }, [2, 7, 1])`)
    assert.equal(JSON.stringify(page.run('calls')), JSON.stringify([
      ['two', 2, 'shell://resize', { width: 3 }],
      ['one', 1, 'shell://resize', { width: 3 }]
    ]))
    assert.deepEqual(page.warnings, [])
  })

  test('events nobody listens to and pages without a listener table are ignored', () => {
    const { page } = pageWithListeners()
    page.run(`${fn}({ event: 'other', payload: null }, [1])`)
    const bare = new Page(scripts)
    bare.run(`${fn}({ event: 'shell://resize', payload: null }, [1])`)
    assert.equal(page.run('calls.length'), 0)
  })

  test('unregisterListener drops the handler but keeps the record', () => {
    const { page, h1 } = pageWithListeners()
    page.run("window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener('shell://resize', 1)")
    assert.equal(page.run(`window.__SHELL_INTERNALS__.callbacks.has(${h1})`), false)
    assert.equal(
      page.run("window['__internal_unstable_listeners_object_id__']['shell://resize'][1].handlerId"),
      h1
    )
    // After unlisten the host only names the remaining listener.
    page.run(`${fn}({ event: 'shell://resize', payload: 1 }, [2])`)
    assert.equal(JSON.stringify(page.run('calls')), JSON.stringify([['two', 2, 'shell://resize', 1]]))
    // Unknown events and ids are no error.
    page.run("window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener('nothing', 1)")
    page.run("window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener('shell://resize', 99)")
  })
})

describe('drag regions', () => {
  const region = 'data-shell-drag-region'
  // [attributes of the pressed element, button, detail, command or null]
  const cases = [
    [{ [region]: '' }, 0, 2, 'plugin:window|internal_toggle_maximize'],
    [{ [region]: '' }, 0, 1, 'plugin:window|start_dragging'],
    [{ [region]: 'true' }, 0, 2, 'plugin:window|internal_toggle_maximize'],
    [{ [region]: 'false' }, 0, 2, null],
    [{ [region]: 'false' }, 0, 1, null],
    [{}, 0, 2, null], // a child inside a region has no attribute of its own
    [{ [region]: '' }, 2, 1, null],
    [{ [region]: '' }, 1, 2, null],
    [{ [region]: '' }, 0, 3, null],
    [{ [region]: '' }, 0, 0, null]
  ]
  for (const [attributes, button, detail, command] of cases) {
    test(`${JSON.stringify(attributes)} button ${button} detail ${detail}`, async () => {
      const page = new Page(scripts)
      const seen = page.mousedown({ attributes, button, detail })
      await page.settle()
      assert.deepEqual(seen, { defaultPrevented: command !== null, stopped: command !== null })
      if (command === null) {
        assert.equal(page.requests.length, 0)
      } else {
        assert.equal(page.requests.length, 1)
        assert.equal(page.requests[0].url, page.run(`window.__SHELL_INTERNALS__.convertFileSrc(${JSON.stringify(command)}, 'ipc')`))
        assert.equal(page.requests[0].body.toString(), '{}')
      }
    })
  }
})
