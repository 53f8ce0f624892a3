'use strict';

// The bridge benchmark's page. Loaded by ostrel-desktop it calls the shell
// through __SHELL_INTERNALS__.invoke; loaded by the baseline (no bridge) it
// sends the same requests with fetch to the bare "bench" scheme and reads
// the answers the way the bridge's sender does. Results go to /__result.
(function () {
  const bare = window.isShell !== true;
  // Set by the page that loads this script.
  const { sequentialCount, concurrentCount, largeBytes, channelBytes, repeats } = window.benchSettings;

  const randomId = () => crypto.getRandomValues(new Uint32Array(1))[0];

  // The fetch the bridge's sender makes: to the bare scheme, or (shell, to
  // see how much of a round trip is the page side of invoke) straight to the
  // ipc scheme with the page's invoke key.
  let invokeKey = '01234567890123456789';
  async function bareRequest(path, body, scheme = 'bench') {
    const response = await fetch(scheme + '://localhost/' + path, {
      method: 'POST',
      body,
      headers: {
        'Content-Type': 'application/json',
        'Shell-Callback': String(randomId()),
        'Shell-Error': String(randomId()),
        'Shell-Invoke-Key': invokeKey
      }
    });
    const ok = response.headers.get('Shell-Response') === 'ok';
    const value = await response.json();
    if (!ok) throw value;
    return value;
  }

  const internals = () => window.__SHELL_INTERNALS__;
  // plugin:app|name: a granted command answered inside the dispatch on the
  // GUI thread, as the bare scheme answers on its main thread.
  const name = bare
    ? () => bareRequest(encodeURIComponent('plugin:app|name'), '{}')
    : () => internals().invoke('plugin:app|name');
  // An emit to an event nobody listens to: a granted command that runs on
  // the shell's runtime and answers null.
  const emit = bare
    ? () => bareRequest(encodeURIComponent('plugin:event|emit'), JSON.stringify({ event: 'bench' }))
    : () => internals().invoke('plugin:event|emit', { event: 'bench' });
  // Refused in dispatch before any command group runs (shell only): how much
  // of a round trip is the bridge itself.
  const unknown = () => internals().invoke('bench').then(() => {}, () => {});
  const rawEmit = () => bareRequest(encodeURIComponent('plugin:event|emit'), JSON.stringify({ event: 'bench' }), 'ipc');

  // The key, from the benchmark's harness: no page can read it from the
  // bridge. run.py serves it once the program has written it.
  async function readInvokeKey() {
    for (;;) {
      const response = await fetch('/__invoke_key');
      if (response.ok) return await response.text();
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }

  const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
  };

  async function sequential(call, count) {
    for (let i = 0; i < 100; i++) await call();
    const start = performance.now();
    for (let i = 0; i < count; i++) await call();
    return ((performance.now() - start) * 1000) / count; // microseconds per round trip
  }

  async function concurrent(call, count) {
    const times = [];
    for (let r = 0; r < repeats; r++) {
      const start = performance.now();
      await Promise.all(Array.from({ length: count }, () => call()));
      times.push(performance.now() - start);
    }
    return median(times); // milliseconds for the whole batch
  }

  // 64 MB of text from the page and back: the payload of an event the page
  // listens to (shell) or the body of an echo request (bare).
  async function large(bytes) {
    const text = 'x'.repeat(bytes);
    let deliver = null;
    if (!bare) {
      const handler = internals().transformCallback((event) => deliver && deliver(event.payload), false);
      await internals().invoke('plugin:event|listen', { event: 'bench-large', target: { kind: 'Any' }, handler });
    }
    const times = [];
    const answered = [];
    for (let r = 0; r < Math.max(3, Math.floor(repeats / 2)); r++) {
      const start = performance.now();
      let received;
      if (bare) {
        received = await bareRequest('echo', JSON.stringify(text));
      } else {
        const arrived = new Promise((resolve) => { deliver = resolve; });
        await internals().invoke('plugin:event|emit', { event: 'bench-large', payload: text });
        answered.push(performance.now() - start);
        received = await arrived;
      }
      times.push(performance.now() - start);
      if (received.length !== bytes) throw new Error(`received ${received.length} of ${bytes} bytes`);
    }
    // Milliseconds: until the page has the text back, and (shell) until the
    // emit's own answer came, after the host had read and re-written the text.
    return [median(times), answered.length ? median(answered) : null];
  }

  // The same text as raw bytes up to the bare scheme and back (bare only): no
  // JSON on either side, what the transport itself costs.
  async function largeRaw(bytes) {
    const text = 'x'.repeat(bytes);
    const times = [];
    for (let r = 0; r < Math.max(3, Math.floor(repeats / 2)); r++) {
      const start = performance.now();
      const response = await fetch('bench://localhost/echo-raw', {
        method: 'POST', body: text, headers: { 'Content-Type': 'application/octet-stream' }
      });
      const received = await response.text();
      times.push(performance.now() - start);
      if (received.length !== bytes) throw new Error(`received ${received.length} of ${bytes} bytes`);
    }
    return median(times);
  }

  // Tells the benchmark runner to take a reading of the program (the shell,
  // or the bare baseline) now, its CPU time or its memory, and waits until
  // it has.
  async function mark(name) {
    await fetch('/__mark?name=' + name, { method: 'POST', cache: 'no-store' });
    for (;;) {
      const response = await fetch('/__marked-' + name, { cache: 'no-store' });
      if (response.ok) return;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }

  // Parts of the shell's large transfer: the emit of the same text to an
  // event nobody listens to (page to host, parsed, answered: no delivery),
  // and the page evaluating a script that holds the text as a literal, which
  // is how the host delivers an event.
  async function largeParts(bytes) {
    const text = 'x'.repeat(bytes);
    const upload = [];
    const evaluation = [];
    for (let r = 0; r < 3; r++) {
      let start = performance.now();
      await internals().invoke('plugin:event|emit', { event: 'bench-nobody', payload: text });
      upload.push(performance.now() - start);
      const script = `window.benchReceived = ({event: 'bench-large', payload: ${JSON.stringify(text)}}).payload`;
      start = performance.now();
      (0, eval)(script);
      evaluation.push(performance.now() - start);
      if (window.benchReceived.length !== bytes) throw new Error('evaluated text has the wrong length');
    }
    return [median(upload), median(evaluation)];
  }

  // A large command result through a channel: the pixels of an image the page
  // made, asked for by a script message that allows channels, so the host
  // queues the JSON text and the page fetches it with
  // plugin:__SHELL_CHANNEL__|fetch. The bare page fetches the same JSON text.
  async function channelResult(bytes) {
    const check = (value) => {
      if (value.length !== bytes || value[bytes - 1] !== (bytes - 1) % 251) throw new Error('wrong pixels');
    };
    let ask;
    if (bare) {
      ask = () => bareRequest('pixels', String(bytes));
    } else {
      const rgba = Array.from({ length: bytes }, (_, i) => i % 251);
      const rid = await internals().invoke('plugin:image|new', { rgba, width: 1024, height: bytes / 4096 });
      ask = () => new Promise((resolve, reject) => {
        const callback = internals().transformCallback(resolve, true);
        const error = internals().transformCallback(reject, true);
        window.ipc.postMessage(JSON.stringify({
          cmd: 'plugin:image|rgba', callback, error, payload: { rid },
          options: { customProtocolIpcBlocked: false }, __SHELL_INVOKE_KEY__: invokeKey
        }));
      });
    }
    const times = [];
    for (let r = 0; r < 3; r++) {
      const start = performance.now();
      check(await ask());
      times.push(performance.now() - start);
    }
    return median(times);
  }

  // 4 MiB of pixels as a Uint8Array through plugin:image|new (shell only),
  // from the call to its result, against JSON.stringify(Array.from(pixels))
  // alone in the same page: what writing the numbers as JSON costs at the
  // least. A 10 ms interval timer runs meanwhile; its longest gap is the
  // longest time the page could not run anything else.
  async function typedArray(bytes) {
    const pixels = new Uint8Array(bytes);
    for (let i = 0; i < bytes; i++) pixels[i] = (i * 7919) % 256;
    const height = bytes / 4096;
    const measured = async (action) => {
      let last = performance.now();
      let longest = 0;
      const timer = setInterval(() => {
        const now = performance.now();
        longest = Math.max(longest, now - last);
        last = now;
      }, 10);
      // Let the timer start before the work does.
      await new Promise((resolve) => setTimeout(resolve, 30));
      const start = performance.now();
      last = start;
      await action();
      const took = performance.now() - start;
      longest = Math.max(longest, performance.now() - last);
      clearInterval(timer);
      return [took, longest];
    };
    const stringify = [];
    const invoke = [];
    const invokeBlock = [];
    for (let r = 0; r < repeats; r++) {
      let text = null;
      stringify.push((await measured(async () => { text = JSON.stringify(Array.from(pixels)); }))[0]);
      if (text.length < bytes) throw new Error('stringify wrote too little');
      let rid = null;
      const [took, longest] = await measured(async () => {
        rid = await internals().invoke('plugin:image|new', { rgba: pixels, width: 1024, height });
      });
      invoke.push(took);
      invokeBlock.push(longest);
      const size = await internals().invoke('plugin:image|size', { rid });
      if (size.height !== height) throw new Error('the image has the wrong size');
      await internals().invoke('plugin:resources|close', { rid });
    }
    return { stringifyMs: median(stringify), invokeMs: median(invoke), blockMs: median(invokeBlock) };
  }

  async function run() {
    const result = { transport: bare ? 'bare' : 'shell' };
    try {
      await mark('cpu-start');
      result.sequentialUs = await sequential(name, sequentialCount);
      await mark('cpu-end');
      await mark('cpu-emit-start');
      result.sequentialEmitUs = await sequential(emit, sequentialCount);
      await mark('cpu-emit-end');
      if (!bare) {
        result.sequentialUnknownUs = await sequential(unknown, sequentialCount);
        invokeKey = await readInvokeKey();
        result.sequentialRawUs = await sequential(rawEmit, sequentialCount);
      }
      result.concurrentMs = await concurrent(name, concurrentCount);
      result.concurrentEmitMs = await concurrent(emit, concurrentCount);
      if (!bare) result.concurrentUnknownMs = await concurrent(unknown, concurrentCount);
      await mark('idle');
      [result.largeMs, result.largeAnsweredMs] = await large(largeBytes);
      await mark('peak');
      if (bare) result.largeRawMs = await largeRaw(largeBytes);
      if (!bare) [result.largeUploadMs, result.largeEvalMs] = await largeParts(largeBytes);
      result.channelMs = await channelResult(channelBytes);
      if (!bare) result.typedArray = await typedArray(channelBytes);
      result.channelBytes = channelBytes;
      result.largeBytes = largeBytes;
    } catch (e) {
      result.error = String((e && e.stack) || e);
    }
    await fetch('/__result', { method: 'POST', body: JSON.stringify(result) });
  }

  addEventListener('load', () => setTimeout(run, 500));
})();
