// Paths on the shell's machine (plugin:path|…). Every path is text with "/".
import { invoke } from './core.js'

/** The base directories of resolveDirectory, by the number the shell knows them by. */
export const BaseDirectory = Object.freeze({
  Audio: 1,
  Cache: 2,
  Config: 3,
  Data: 4,
  LocalData: 5,
  Document: 6,
  Download: 7,
  Picture: 8,
  Public: 9,
  Video: 10,
  Resource: 11,
  Temp: 12,
  AppConfig: 13,
  AppData: 14,
  AppLocalData: 15,
  AppCache: 16,
  AppLog: 17,
  Desktop: 18,
  Executable: 19,
  Font: 20,
  Home: 21,
  Runtime: 22,
  Template: 23
})

function published() {
  const bridge = globalThis.__SHELL_INTERNALS__
  return (bridge && bridge.plugins && bridge.plugins.path) || { sep: '/', delimiter: ':' }
}

/** The path separator of the shell's system ("/"). */
export const sep = () => published().sep
/** The list delimiter of the shell's system (":"). */
export const delimiter = () => published().delimiter

/** A base directory, with `subpath` joined to it (fails with "unknown path" when it cannot be determined). */
export function resolveDirectory(directory, subpath) {
  return invoke('plugin:path|resolve_directory', subpath === undefined ? { directory } : { directory, path: subpath })
}
/** The absolute, normalised path made by applying `paths` in turn to the shell's current directory. */
export const resolve = (...paths) => invoke('plugin:path|resolve', { paths })
/** `path` with "." and ".." resolved. */
export const normalize = (path) => invoke('plugin:path|normalize', { path })
/** The pieces joined with "/" and normalised. */
export const join = (...paths) => invoke('plugin:path|join', { paths })
/** The parent path. */
export const dirname = (path) => invoke('plugin:path|dirname', { path })
/** The extension, without the dot. */
export const extname = (path) => invoke('plugin:path|extname', { path })
/** The last component, without `ext` when it ends with it. */
export function basename(path, ext) {
  return invoke('plugin:path|basename', ext === undefined ? { path } : { path, ext })
}
/** Whether the path starts at the root. */
export const isAbsolute = (path) => invoke('plugin:path|is_absolute', { path })
