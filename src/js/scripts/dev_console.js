// Development builds only: the page's console messages, uncaught errors and
// unhandled rejections go to the shell, which writes them on its standard
// error with their level and source line. The page keeps its own console:
// every method still does what it did. Everything used here is taken when the
// script is injected, so page code that replaces it later changes nothing.
// The handler only prints: it runs no command and gives the page nothing.
(function () {
  const handlers = window.webkit && window.webkit.messageHandlers
  const handler = handlers && handlers[__OSTREL_SLOT_handler__]
  if (!handler || !window.console) return
  const post = handler.postMessage.bind(handler)
  const stringify = JSON.stringify
  const toText = String
  const ErrorType = Error
  const isArray = Array.isArray
  const call = Function.prototype.call.bind(Function.prototype.call)
  const apply = Reflect.apply
  const { join, map } = Array.prototype
  const arraySlice = Array.prototype.slice
  const { split, indexOf, lastIndexOf } = String.prototype
  const stringSlice = String.prototype.slice
  const addListener = EventTarget.prototype.addEventListener

  function describe(value) {
    if (typeof value === 'string') return value
    if (value instanceof ErrorType) {
      return value.stack ? toText(value) + '\n' + value.stack : toText(value)
    }
    if (value === undefined || typeof value === 'function' || typeof value === 'symbol' ||
        typeof value === 'bigint') {
      return toText(value)
    }
    try {
      const text = stringify(value)
      return text === undefined ? toText(value) : text
    } catch (e) {
      return toText(value)  // a cycle, or a getter that throws
    }
  }

  // "url:line:column" of the first stack frame outside this script.
  function caller() {
    const stack = new ErrorType().stack
    if (!stack) return ''
    const frames = call(split, stack, '\n')
    const own = where(frames[0])
    for (let i = 1; i < frames.length; i++) {
      const at = where(frames[i])
      if (at && at.file !== own.file) return at.text
    }
    return ''
  }

  // A JavaScriptCore frame is "name@url:line:column" (or "url:line:column").
  function where(frame) {
    if (!frame) return null
    const text = call(stringSlice, frame, call(indexOf, frame, '@') + 1)
    if (text === '' || text === '[native code]') return null
    const column = call(lastIndexOf, text, ':')
    const line = column > 0 ? call(lastIndexOf, text, ':', column - 1) : -1
    return { text, file: line > 0 ? call(stringSlice, text, 0, line) : text }
  }

  // `args` is an array or an arguments object; `prefix` goes first.
  function send(level, source, prefix, args) {
    try {
      const text = call(join, call(map, args, describe), ' ')
      post(stringify({ level, source, text: prefix && text ? prefix + ' ' + text : prefix + text }))
    } catch (e) {
      // A message that cannot be sent is not the page's problem.
    }
  }

  const levels = { log: 'log', info: 'info', warn: 'warn', error: 'error', debug: 'debug', trace: 'trace', dir: 'log' }
  for (const name in levels) {
    const original = window.console[name]
    if (typeof original !== 'function') continue
    const level = levels[name]
    window.console[name] = function () {
      send(level, caller(), '', arguments)
      return apply(original, this, arguments)
    }
  }
  const assert = window.console.assert
  if (typeof assert === 'function') {
    window.console.assert = function (condition) {
      if (!condition) {
        const rest = call(arraySlice, arguments, 1)
        send('error', caller(), rest.length ? 'Assertion failed:' : 'Assertion failed', rest)
      }
      return apply(assert, this, arguments)
    }
  }

  const location = (file, line, column) => file ? file + ':' + line + ':' + column : ''
  call(addListener, window, 'error', (event) => {
    const text = event.error !== undefined ? describe(event.error) : toText(event.message)
    send('error', location(event.filename, event.lineno, event.colno), 'Uncaught', [text])
  }, true)
  call(addListener, window, 'unhandledrejection', (event) => {
    send('error', '', 'Unhandled promise rejection:', [event.reason])
  }, true)
  call(addListener, document, 'securitypolicyviolation', (event) => {
    send('error', location(event.sourceFile, event.lineNumber, event.columnNumber),
         'Content Security Policy: ' + event.violatedDirective + ' refused ' + (event.blockedURI || 'inline code'), [])
  }, true)
})();
