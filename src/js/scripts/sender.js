// The sender: __SHELL_INTERNALS__.postMessage(record) sends one request to the
// host. The invoke key stays a constant of this closure so that no page code
// can read it from a global object.
(function () {
  const invokeKey = __OSTREL_SLOT_invoke_key__
  const encodePayload = __OSTREL_SLOT_payload_encoder__
  const osName = __OSTREL_SLOT_os_name__
  const fetchChannelCommand = __OSTREL_SLOT_fetch_channel_command__

  // Set when the scheme transport failed in this page; it stays set until the
  // page is loaded again.
  let schemeFailed = false

  // The scheme transport needs a web view that hands request bodies to scheme
  // handlers (every Linux one does); without that, only the channel-data fetch,
  // which the host reads from a header, goes over the scheme.
  function usesScheme(cmd) {
    return !schemeFailed && (osName !== 'android' || cmd === fetchChannelCommand)
  }

  // Resolves to [callback id, value]: the success callback when the host said
  // "ok", the error callback otherwise.
  function readResponse(response, callback, error) {
    const id = response.headers.get('Shell-Response') === 'ok' ? callback : error
    const contentType = (response.headers.get('Content-Type') || '').split(',')[0]
    switch (contentType) {
      case 'application/json':
        return response.json().then((value) => [id, value])
      case 'text/plain':
        return response.text().then((value) => [id, value])
      default:
        return response.arrayBuffer().then((value) => [id, value])
    }
  }

  function sendByScheme(message) {
    const { cmd, callback, error, payload, options } = message
    const { contentType, data } = encodePayload(payload)
    const headers = new Headers((options && options.headers) || {})
    headers.set('Content-Type', contentType)
    headers.set('Shell-Callback', callback)
    headers.set('Shell-Error', error)
    headers.set('Shell-Invoke-Key', invokeKey)
    // A plain array of byte values would otherwise be posted as its text form.
    const body = Array.isArray(data) ? new Uint8Array(data) : data

    fetch(window.__SHELL_INTERNALS__.convertFileSrc(cmd, 'ipc'), { method: 'POST', body, headers })
      .then((response) => readResponse(response, callback, error))
      // The failure handler covers the request and the reading of its answer
      // only: a callback that throws must not make the request run twice.
      .then(
        ([id, value]) => window.__SHELL_INTERNALS__.runCallback(id, value),
        (reason) => {
          console.warn(
            'The ipc scheme transport failed; this page sends its requests as script messages from now on:',
            reason
          )
          schemeFailed = true
          sendByScriptMessage(message)
        }
      )
  }

  function sendByScriptMessage(message) {
    const { cmd, callback, error, payload, options } = message
    // A Headers object has no own properties and would arrive as {}.
    const headers = options && options.headers
    const plainHeaders =
      headers instanceof Headers ? { headers: Object.fromEntries(headers.entries()) } : {}
    const record = {
      cmd,
      callback,
      error,
      options: { ...options, ...plainHeaders, customProtocolIpcBlocked: schemeFailed },
      payload,
      __SHELL_INVOKE_KEY__: invokeKey
    }
    window.ipc.postMessage(encodePayload(record).data)
  }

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
