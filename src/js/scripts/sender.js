// The sender: __SHELL_INTERNALS__.postMessage(record) sends one request to the
// host. The invoke key stays a constant of this closure so that no page code
// can read it from a global object.
//
// Page code may replace any global or prototype method once this script has
// run, so everything the key passes through is taken here, at document start,
// and called only through Reflect.apply: fetch, the Headers methods, the
// payload encoder's JSON.stringify and the message handler's postMessage. The
// objects that hold the key (the header record, the fetch options, the script
// message record) have no prototype, so no getter or setter that page code put
// on Object.prototype ever sees them, and fetch reads the headers as a record,
// not through an iterator the page could replace.
//
// The host runs its scripts (answers, channel values, events) in whatever
// document the web view shows when they arrive, which may be a later one than
// they were meant for. So this script draws a token for its document and
// announces it to the host before any page script runs; the host puts every
// script meant for this document behind __SHELL_INTERNALS__.isDocument(token),
// which holds only here.
(function () {
  'use strict'
  const invokeKey = __OSTREL_SLOT_invoke_key__
  const encodePayload = __OSTREL_SLOT_payload_encoder__
  const osName = __OSTREL_SLOT_os_name__
  const fetchChannelCommand = __OSTREL_SLOT_fetch_channel_command__

  const apply = Reflect.apply
  const fetchResource = window.fetch
  const HeadersClass = Headers
  const setHeader = Headers.prototype.set
  const getHeader = Headers.prototype.get
  const headerEntries = Headers.prototype.entries
  const nextEntry = Object.getPrototypeOf(new Headers().entries()).next
  const responseHeaders = Object.getOwnPropertyDescriptor(Response.prototype, 'headers').get
  const readJson = Response.prototype.json
  const readText = Response.prototype.text
  const readBytes = Response.prototype.arrayBuffer
  const then = Promise.prototype.then
  const isArray = Array.isArray
  const isPrototypeOf = Object.prototype.isPrototypeOf
  const indexOf = String.prototype.indexOf
  const slice = String.prototype.slice
  const Bytes = Uint8Array
  // window.ipc.postMessage looks the handler up on every call; the handler
  // itself is taken here.
  const handlers = window.webkit && window.webkit.messageHandlers
  const messageHandler = handlers && handlers.ipc
  const postToHandler = messageHandler && messageHandler.postMessage
  const cryptoObject = crypto
  const randomValues = cryptoObject.getRandomValues
  const addListener = window.addEventListener
  const persisted = Object.getOwnPropertyDescriptor(PageTransitionEvent.prototype, 'persisted').get
  const hexDigits = '0123456789abcdef'

  // Set when the scheme transport failed in this page; it stays set until the
  // page is loaded again.
  let schemeFailed = false
  // Set when a navigation away from this document begins: the engine then
  // cancels the document's scheme requests, which may have reached the host.
  let leaving = false

  // 128 random bits as 32 hexadecimal digits, the form the host accepts.
  function drawToken() {
    const bytes = new Bytes(16)
    apply(randomValues, cryptoObject, [bytes])
    let token = ''
    for (let i = 0; i < 16; i++) {
      token += hexDigits[bytes[i] >> 4] + hexDigits[bytes[i] & 15]
    }
    return token
  }
  const documentToken = drawToken()

  function post(text) {
    if (postToHandler) {
      apply(postToHandler, messageHandler, [text])
    } else {
      window.ipc.postMessage(text)
    }
  }

  // The host binds the token to the document it has committed when the
  // message arrives, which is this one: the web process reports a commit
  // before it runs the new document's scripts.
  function announce() {
    post(
      encodePayload({ __proto__: null, __SHELL_DOCUMENT__: documentToken, __SHELL_INVOKE_KEY__: invokeKey }, true)
        .data
    )
  }

  // The scheme transport needs a web view that hands request bodies to scheme
  // handlers (every Linux one does); without that, only the channel-data fetch,
  // which the host reads from a header, goes over the scheme.
  function usesScheme(cmd) {
    return !schemeFailed && (osName !== 'android' || cmd === fetchChannelCommand)
  }

  // A Headers object's entries as an object without a prototype: names in
  // lower case and in order, values of repeated names joined, as fetch itself
  // reads a Headers object.
  function headerRecord(headers) {
    const record = { __proto__: null }
    const entries = apply(headerEntries, headers, [])
    for (let entry = apply(nextEntry, entries, []); !entry.done; entry = apply(nextEntry, entries, [])) {
      record[entry.value[0]] = entry.value[1]
    }
    return record
  }

  // The caller's headers with the bridge's own set over them.
  function requestHeaders(optionHeaders, contentType, callback, error) {
    const headers = optionHeaders ? new HeadersClass(optionHeaders) : new HeadersClass()
    apply(setHeader, headers, ['Content-Type', contentType])
    apply(setHeader, headers, ['Shell-Callback', callback])
    apply(setHeader, headers, ['Shell-Error', error])
    apply(setHeader, headers, ['Shell-Invoke-Key', invokeKey])
    return headers
  }

  // The text before the first comma of the answer's Content-Type.
  function mediaType(headers) {
    const value = apply(getHeader, headers, ['Content-Type']) || ''
    const comma = apply(indexOf, value, [','])
    return comma === -1 ? value : apply(slice, value, [0, comma])
  }

  // Reads the answer and runs the success callback when the host said "ok",
  // the error callback otherwise. `failed` covers the reading only: a
  // callback that throws must not make the request run twice.
  function readResponse(response, callback, error, failed) {
    const headers = apply(responseHeaders, response, [])
    const id = apply(getHeader, headers, ['Shell-Response']) === 'ok' ? callback : error
    const contentType = mediaType(headers)
    const read =
      contentType === 'application/json' ? readJson : contentType === 'text/plain' ? readText : readBytes
    apply(then, apply(read, response, []), [
      (value) => window.__SHELL_INTERNALS__.runCallback(id, value),
      failed
    ])
  }

  function sendByScheme(message) {
    const { cmd, callback, error, payload, options } = message
    const { contentType, data } = encodePayload(payload)
    const optionHeaders = options && options.headers
    // Without headers of the caller's and with numeric ids (what invoke
    // sends), the record is written as reading a Headers object would give
    // it: names in lower case and in order, numbers in their decimal form.
    // That spares each request a Headers object and its iteration.
    const record =
      !optionHeaders && typeof callback === 'number' && typeof error === 'number'
        ? {
            __proto__: null,
            'content-type': contentType,
            'shell-callback': `${callback}`,
            'shell-error': `${error}`,
            'shell-invoke-key': invokeKey
          }
        : headerRecord(requestHeaders(optionHeaders, contentType, callback, error))
    // A plain array of byte values would otherwise be posted as its text form.
    const body = isArray(data) ? new Bytes(data) : data
    const init = { __proto__: null, method: 'POST', body, headers: record }

    function failed(reason) {
      if (leaving) {
        // Cancelled by the navigation; going again from a document that is
        // being left could run the request twice, and its answer would come
        // by script, after the document it is for.
        window.__SHELL_INTERNALS__.runCallback(error, 'the request was cancelled: the page is being left')
        return
      }
      console.warn(
        'The ipc scheme transport failed; this page sends its requests as script messages from now on:',
        reason
      )
      schemeFailed = true
      sendByScriptMessage(message)
    }
    const url = window.__SHELL_INTERNALS__.convertFileSrc(cmd, 'ipc')
    apply(then, apply(fetchResource, window, [url, init]), [
      (response) => {
        try {
          readResponse(response, callback, error, failed)
        } catch (reason) {
          failed(reason)
        }
      },
      failed
    ])
  }

  function sendByScriptMessage(message) {
    const { cmd, callback, error, payload, options } = message
    // A Headers object has no own properties and would arrive as {}.
    const headers = options && options.headers
    const plainHeaders = apply(isPrototypeOf, HeadersClass.prototype, [headers])
      ? { headers: headerRecord(headers) }
      : {}
    const record = {
      __proto__: null,
      cmd,
      callback,
      error,
      options: { ...options, ...plainHeaders, customProtocolIpcBlocked: schemeFailed },
      payload,
      __SHELL_INVOKE_KEY__: invokeKey
    }
    post(encodePayload(record, true).data)
  }

  Object.defineProperty(window.__SHELL_INTERNALS__, 'isDocument', { value: (token) => token === documentToken })

  // Events that the page's own script cannot make (isTrusted), seen before
  // any listener of the page's (the first capturing listener on window).
  apply(addListener, window, [
    'beforeunload',
    (event) => {
      if (event.isTrusted) leaving = true
    },
    true
  ])
  apply(addListener, window, [
    'pageshow',
    (event) => {
      if (!event.isTrusted || !apply(persisted, event, [])) return
      // Back from the page cache: the host counts the document as a new one,
      // which must announce itself again.
      leaving = false
      announce()
    },
    true
  ])
  announce()

  Object.defineProperty(window.__SHELL_INTERNALS__, 'postMessage', {
    value: (message) => {
      if (usesScheme(message.cmd)) {
        sendByScheme(message)
      } else {
        sendByScriptMessage(message)
      }
    }
  })
})();
