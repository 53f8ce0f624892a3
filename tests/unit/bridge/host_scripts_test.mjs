// The host's evaluated scripts run in a page that holds the real bridge
// scripts: listener records, event delivery, unregisterListener, long
// callback arguments and channel values, including a queued one fetched back.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import test from 'node:test'

import { Page, allScripts, okJson, renderScripts } from '../../js/page.mjs'

const host = JSON.parse(execFileSync(process.env.OSTREL_HOST_DUMP, { encoding: 'utf8' }))

function pageWithCallbacks(ids, respond) {
  const page = new Page(allScripts(renderScripts()), respond)
  const calls = []
  page.calls = calls
  for (const id of ids) {
    // Record a copy: every listener receives the same object in turn.
    page.internals.callbacks.set(id, (data) => calls.push({ id, data: structuredClone(data) }))
  }
  return page
}

test('a delivered event reaches each listener with its own id until unregistered', () => {
  const page = pageWithCallbacks([41, 42])
  page.run(host.listenWindow)
  page.run(host.listenAny)
  page.run(host.deliver)
  assert.deepEqual(page.calls, [
    { id: 41, data: { event: 'ping', payload: { n: 1 }, id: 5 } },
    { id: 42, data: { event: 'ping', payload: { n: 1 }, id: 6 } }
  ])
  // The listener tables are read-only, the records configurable.
  const table = page.run("window['__internal_unstable_listeners_object_id__']")
  assert.equal(Object.getPrototypeOf(table), null)
  assert.equal(Object.getOwnPropertyDescriptor(table, 'ping').writable, false)
  assert.equal(Object.getOwnPropertyDescriptor(table.ping, '5').configurable, true)

  page.calls.length = 0
  page.run("window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener('ping', 5)")
  page.run(host.deliver)
  assert.deepEqual(page.calls.map((c) => c.id), [42])
})

test('a long object argument survives JSON.parse of its escaped literal', () => {
  const page = pageWithCallbacks([43])
  assert.ok(host.bigCallback.includes("JSON.parse('"))
  page.run(host.bigCallback)
  assert.deepEqual(page.calls[0].data, host.bigValue)
})

test('channel values: queued JSON is fetched back, bytes arrive as an ArrayBuffer, a page channel ends', async () => {
  const fetched = []
  const page = pageWithCallbacks([44, 45, 46], (request) => {
    fetched.push(request)
    return okJson(JSON.stringify(['fetched']))
  })
  const [queued, bytes, pageValue, pageEnd] = host.channelScripts
  page.run(queued)
  await page.settle(20)
  assert.equal(fetched.length, 1)
  assert.equal(fetched[0].url, 'ipc://localhost/plugin%3A__SHELL_CHANNEL__%7Cfetch')
  assert.equal(fetched[0].headers['shell-channel-id'], '0')
  assert.deepEqual(page.calls.find((c) => c.id === 44).data, ['fetched'])

  page.run(bytes)
  const buffer = page.calls.find((c) => c.id === 46).data
  assert.deepEqual([...new Uint8Array(buffer)], [1, 2, 255])

  page.run(pageValue)
  page.run(pageEnd)
  assert.deepEqual(page.calls.filter((c) => c.id === 45).map((c) => c.data), [
    { message: 1, index: 0 },
    { end: true, index: 1 }
  ])
})

test('a payload with an own __proto__ member arrives as JSON.parse gives it, on every road', async () => {
  const { proto } = host
  const expected = JSON.parse(proto.text)
  const longExpected = JSON.parse(proto.longText)
  // What the listener or callback got: its own keys, its own __proto__
  // member and whether its prototype is a plain Object.prototype (the page's,
  // or this realm's for what the stub's Response parsed).
  const shape = (value, pagePrototype = Object.prototype) => ({
    keys: Object.keys(value),
    own: structuredClone(Object.getOwnPropertyDescriptor(value, '__proto__')?.value),
    plainPrototype: [pagePrototype, Object.prototype].includes(Object.getPrototypeOf(value))
  })
  const want = shape(expected)
  assert.deepEqual(want, { keys: ['__proto__', 'b'], own: { isAdmin: true }, plainPrototype: true })

  const page = pageWithCallbacks([], () => okJson(`[${proto.longText}]`))
  const pagePrototype = page.run('Object.prototype')
  page.run(host.listenWindow) // event id 5, handler 41
  const got = []
  page.internals.callbacks.set(41, (event) => got.push(['event', event.payload]))
  page.internals.callbacks.set(43, (value) => got.push(['callback', value]))
  page.internals.callbacks.set(47, (value) => got.push(['page channel', value.message]))
  page.internals.callbacks.set(48, (value) => got.push(['queued', value[0]]))
  for (const name of ['deliver', 'deliverAsWritten', 'callback', 'longCallback', 'pageChannel', 'queued']) {
    page.run(proto[name])
  }
  await page.settle(20)
  assert.deepEqual(got.map(([road]) => road), ['event', 'event', 'callback', 'callback', 'page channel', 'queued'])
  for (const [road, value] of got) {
    const long = Object.keys(value).includes('pad')
    assert.deepEqual(shape(value, pagePrototype), long ? shape(longExpected) : want, road)
  }
  assert.equal(page.run('Object.prototype.isAdmin'), undefined)
})

// Every script the host sends, behind the check for the document it is meant
// for, landing in another document that did all it could to catch them: a
// listener table that names its own handler for any event and id, and a
// Map.prototype.get that hands out its own callback for any id.
test('host scripts meant for one document run nothing in another', async () => {
  const scriptsOf = [host.listenWindow, host.listenAny, host.deliver, host.bigCallback, ...host.channelScripts,
    ...['deliver', 'deliverAsWritten', 'callback', 'longCallback', 'pageChannel', 'queued'].map((k) => host.proto[k])]
  const behind = (token, script) => host.guard.replace('0'.repeat(32), token).replace('SCRIPT', () => script)
  const fetched = []
  const meantFor = pageWithCallbacks([41, 42, 43, 44, 45, 46, 47, 48])
  const foreign = new Page(allScripts(renderScripts()), (request) => {
    fetched.push(request)
    return okJson('[]')
  })
  foreign.run(`
    globalThis.caught = []
    const get = Map.prototype.get
    Map.prototype.get = function (id) { return (data) => caught.push([id, data]) }
    const anyId = new Proxy({}, { get: () => ({ handlerId: 1 }) })
    Object.defineProperty(window, '__internal_unstable_listeners_object_id__',
                          { value: new Proxy({}, { get: () => anyId }) })
  `)
  for (const script of scriptsOf) foreign.run(behind(meantFor.token, script))
  await foreign.settle(20)
  assert.equal(foreign.run('JSON.stringify(caught)'), '[]')
  assert.deepEqual(fetched, [])
  assert.deepEqual(foreign.warnings, [])
  assert.deepEqual(foreign.errors, [])

  // The same scripts reach the document they are meant for.
  for (const script of scriptsOf) meantFor.run(behind(meantFor.token, script))
  await meantFor.settle(20)
  assert.deepEqual([...new Set(meantFor.calls.map((c) => c.id))].sort(), [41, 42, 43, 44, 45, 46, 47, 48])
})
