// The module against the shell's own tree: its command table is exactly the
// commands the permission table grants and a command group carries out, its
// version is the framework version the shell answers, and index.js exports
// what index.d.ts declares.
import assert from 'node:assert/strict'
import { readFileSync, readdirSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { test } from 'node:test'
import { fileURLToPath } from 'node:url'

import * as api from '../index.js'

const here = dirname(fileURLToPath(import.meta.url))
const moduleRoot = join(here, '..')
const repo = join(moduleRoot, '..')
const read = (...parts) => readFileSync(join(...parts), 'utf8')

// Granted keys: every permission of every set a local capability of the main
// window grants, resolved down to allow-<command> (hyphens for underscores).
function grantedKeys() {
  const table = JSON.parse(read(repo, 'src/permissions/data/permissions.json'))
  const keys = new Set()
  const grant = (name) => {
    const [, group, rest] = name.match(/^(core(?::[a-z_]+)?):(.+)$/)
    const entry = table.groups[group]
    if (rest === 'default') {
      for (const inner of entry.default) grant(inner.includes(':') ? inner : `${group}:${inner}`)
    } else if (rest.startsWith('allow-')) {
      keys.add(`plugin:${group.slice('core:'.length)}|${rest.slice('allow-'.length).replaceAll('-', '_')}`)
    }
  }
  for (const capability of table.capabilities) {
    if (capability.context === 'local' && capability.windows.includes('main')) capability.permissions.forEach(grant)
  }
  return keys
}

// Carried out: the command tables of src/commands/<group>/ and the event
// group's commands.
function implementedKeys() {
  const keys = new Set()
  const commands = join(repo, 'src/commands')
  for (const group of readdirSync(commands)) {
    let files
    try {
      files = readdirSync(join(commands, group)).filter((file) => file.endsWith('.cpp'))
    } catch {
      continue
    }
    for (const file of files) {
      for (const [, name] of read(commands, group, file).matchAll(/\{"([a-z_]+)", [^{}]+, RunsOn::/g)) {
        keys.add(`plugin:${group}|${name}`)
      }
    }
  }
  const events = read(repo, 'src/bridge/event_plugin.cpp')
  const table = events.slice(events.indexOf('k_commands = '), events.indexOf('});', events.indexOf('k_commands = ')))
  for (const [, name] of table.matchAll(/\{"([a-z_]+)", /g)) keys.add(`plugin:event|${name}`)
  return keys
}

const declarations = read(moduleRoot, 'index.d.ts')

test('Commands holds every granted command the shell carries out, and nothing else', () => {
  const table = declarations.slice(declarations.indexOf('export interface Commands {'))
  const declared = new Set(
    [...table.slice(0, table.indexOf('\n}')).matchAll(/^ {2}'(plugin:[^']+)':/gm)].map((match) => match[1]))
  const granted = grantedKeys()
  const implemented = implementedKeys()
  const expected = [...granted].filter((key) => implemented.has(key)).sort()
  assert.equal(expected.length, 74)
  assert.deepEqual([...declared].sort(), expected)
  // What is granted and has nothing behind it stays out.
  for (const key of ['plugin:tray|new', 'plugin:app|register_listener', 'plugin:webview|internal_toggle_devtools']) {
    assert.ok(granted.has(key) && !declared.has(key), key)
  }
})

test('the module is versioned with the framework version the shell answers', () => {
  const shell = read(repo, 'src/commands/app/group.hpp').match(/k_framework_version = "([^"]+)"/)[1]
  const pkg = JSON.parse(read(moduleRoot, 'package.json'))
  const lock = JSON.parse(read(moduleRoot, 'package-lock.json'))
  assert.deepEqual([pkg.version, lock.version, api.FRAMEWORK_VERSION], [shell, shell, shell])
  assert.match(declarations, new RegExp(`FRAMEWORK_VERSION: '${shell.replaceAll('.', '\\.')}'`))
})

test('index.js exports what index.d.ts declares', () => {
  const declared = [...declarations.matchAll(/^export declare (?:const|function|class|namespace) (\w+)/gm)]
    .map((match) => match[1])
  assert.deepEqual([...new Set(declared)].sort(), Object.keys(api).sort())
})
