// invoke, events and channels against a stand-in bridge.
import assert from 'node:assert/strict'
import { afterEach, describe, test } from 'node:test'

import { Channel, emit, emitTo, inShell, invoke, listen, once } from '../index.js'
import { FakeBridge, tick, uninstall } from './fake.mjs'

afterEach(uninstall)

describe('invoke', () => {
  test('passes the key, the arguments (default {}) and the options on, and resolves with the result', async () => {
    const bridge = new FakeBridge({ 'plugin:window|title': () => 'Notes' }).install()
    assert.equal(await invoke('plugin:window|title'), 'Notes')
    await invoke('plugin:path|join', { paths: ['a', 'b'] }, { headers: { 'X-A': '1' } })
    assert.deepEqual(bridge.calls.map(({ cmd, raw, options }) => [cmd, raw, options]), [
      ['plugin:window|title', {}, undefined],
      ['plugin:path|join', { paths: ['a', 'b'] }, { headers: { 'X-A': '1' } }]
    ])
  })

  test('rejects with the string the bridge rejects with', async () => {
    const message = 'Command plugin:window|set_title not allowed by ACL'
    new FakeBridge({ 'plugin:window|set_title': () => { throw message } }).install()
    await assert.rejects(invoke('plugin:window|set_title', { title: 'x' }), (failure) => failure === message)
  })

  test('outside the shell it rejects with a string, and inShell says so', async () => {
    assert.equal(inShell(), false)
    await assert.rejects(invoke('plugin:app|name'), (failure) => typeof failure === 'string' && /shell/.test(failure))
    new FakeBridge().install()
    assert.equal(inShell(), true)
  })
})

describe('events', () => {
  test('listen: Any by default, a label means AnyLabel; the handler gets the envelope', async () => {
    const bridge = new FakeBridge().install()
    const seen = []
    await listen('notes://saved', (event) => seen.push(['any', event]))
    await listen('notes://saved', (event) => seen.push(['label', event.payload]), { target: 'main' })
    assert.deepEqual(bridge.calls.map((call) => call.args.target), [{ kind: 'Any' }, { kind: 'AnyLabel', label: 'main' }])
    await emit('notes://saved', { note: 1 })
    assert.deepEqual(seen, [
      ['any', { event: 'notes://saved', payload: { note: 1 }, id: 0 }],
      ['label', { note: 1 }]
    ])
  })

  test('unlisten forgets the listener on the host and in the page, once', async () => {
    const bridge = new FakeBridge().install()
    const seen = []
    const stop = await listen('tick', (event) => seen.push(event.payload))
    const handlerId = bridge.calls[0].args.handler
    await emit('tick', 1)
    await stop()
    await stop()
    // The page side went through the event group's helper, the host side
    // through unlisten, with the listener's own event id.
    assert.deepEqual(bridge.unregistered, [['tick', 0]])
    assert.deepEqual(bridge.commands().filter((cmd) => cmd === 'plugin:event|unlisten'), ['plugin:event|unlisten'])
    assert.deepEqual(bridge.calls.at(-1).args, { event: 'tick', eventId: 0 })
    assert.equal(bridge.callbacks.has(handlerId), false)
    // A delivery that was already on its way finds no callback.
    bridge.internals.runCallback(handlerId, { event: 'tick', payload: 2, id: 0 })
    await emit('tick', 3)
    assert.deepEqual(seen, [1])
  })

  test('a refused listen leaves no page callback behind', async () => {
    const message = 'invalid args `event` for command `listen`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.'
    const bridge = new FakeBridge({ 'plugin:event|listen': () => { throw message } }).install()
    await assert.rejects(listen('has a space', () => {}), (failure) => failure === message)
    assert.equal(bridge.callbacks.size, 0)
  })

  test('once runs for the first delivery only and then stops listening', async () => {
    const bridge = new FakeBridge().install()
    const seen = []
    await once('ready', (event) => seen.push(event.payload))
    await emit('ready', 'a')
    await emit('ready', 'b')
    await tick()
    assert.deepEqual(seen, ['a'])
    assert.deepEqual(bridge.unregistered, [['ready', 0]])
    assert.ok(bridge.commands().includes('plugin:event|unlisten'))
  })

  test('emit without a payload sends none; emitTo takes a target or a label', async () => {
    const bridge = new FakeBridge().install()
    await emit('a')
    await emitTo({ kind: 'Window', label: 'main' }, 'b', 1)
    await emitTo('main', 'c')
    assert.deepEqual(bridge.calls.map(({ cmd, args }) => [cmd, args]), [
      ['plugin:event|emit', { event: 'a' }],
      ['plugin:event|emit_to', { target: { kind: 'Window', label: 'main' }, event: 'b', payload: 1 }],
      ['plugin:event|emit_to', { target: { kind: 'AnyLabel', label: 'main' }, event: 'c' }]
    ])
  })
})

describe('channels', () => {
  test('is written as "__CHANNEL__:<id>" in a payload', async () => {
    const bridge = new FakeBridge().install()
    const channel = new Channel()
    await invoke('plugin:menu|new', { kind: 'MenuItem', handler: channel })
    assert.equal(bridge.calls[0].args.handler, `__CHANNEL__:${channel.id}`)
    assert.equal(JSON.stringify({ channel }), `{"channel":"__CHANNEL__:${channel.id}"}`)
    assert.equal(channel.__SHELL_TO_IPC_KEY__(), `__CHANNEL__:${channel.id}`)
  })

  test('hands values on in the order sent, whatever order they arrive in, and ends after the last', () => {
    const bridge = new FakeBridge().install()
    const seen = []
    const channel = new Channel((message) => seen.push(message))
    channel.onend = () => seen.push('end')
    const text = channel.toString()
    // A large value 1 is fetched and arrives after the small values 2 and 3,
    // and the end after value 0 only.
    bridge.send(text, { message: 'zero', index: 0 })
    bridge.send(text, { message: 'two', index: 2 })
    bridge.send(text, { end: true, index: 4 })
    bridge.send(text, { message: 'three', index: 3 })
    assert.deepEqual(seen, ['zero'])
    bridge.send(text, { message: 'one', index: 1 })
    assert.deepEqual(seen, ['zero', 'one', 'two', 'three', 'end'])
    assert.equal(channel.closed, true)
    assert.equal(bridge.callbacks.has(channel.id), false)
  })

  test('an end with nothing sent ends at once; close drops later values', () => {
    const bridge = new FakeBridge().install()
    let ended = 0
    const empty = new Channel()
    empty.onend = () => ended++
    bridge.send(empty.toString(), { end: true, index: 0 })
    assert.equal(ended, 1)

    const seen = []
    const closing = new Channel((message) => seen.push(message))
    bridge.send(closing.toString(), { message: 1, index: 0 })
    closing.close()
    bridge.send(closing.toString(), { message: 2, index: 1 })
    assert.deepEqual(seen, [1])
  })
})
