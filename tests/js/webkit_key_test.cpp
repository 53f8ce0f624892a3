// Page code that replaces what the sender calls (fetch, Headers, JSON, typed
// arrays, the message handler, promise and response methods, getters on
// Object.prototype) before the bridge's first request and again after it never
// sees the invoke key, and invoke keeps working, on both transports.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "webkit_page.hpp"

namespace ostrel::js::testing {
namespace {

using nlohmann::json;

// Defines window.installHooks(): each call wraps every hook once more. A hook
// records its name in window.keySeen when its receiver or an argument holds
// the key (a string, an object's own values or a Headers object's entries),
// and then does what the original does.
constexpr const char* k_hooks_script = R"(<script>
(function () {
  const KEY = %KEY%
  const apply = Reflect.apply
  const construct = Reflect.construct
  const ownKeys = Reflect.ownKeys
  const descriptor = Object.getOwnPropertyDescriptor
  const define = Object.defineProperty
  const prototypeOf = Object.getPrototypeOf
  const includes = String.prototype.includes
  const isPrototypeOf = Object.prototype.isPrototypeOf
  const push = Array.prototype.push
  const headersPrototype = Headers.prototype
  const entries = Headers.prototype.entries
  const next = prototypeOf(new Headers().entries()).next
  const hasInstance = Function.prototype[Symbol.hasInstance]
  let inside = false
  window.keySeen = []
  window.hookCalls = Object.create(null)

  function holds(value, depth) {
    if (typeof value === 'string') return apply(includes, value, [KEY])
    if (value === null || (typeof value !== 'object' && typeof value !== 'function') || depth > 4) return false
    if (apply(isPrototypeOf, headersPrototype, [value])) {
      const list = apply(entries, value, [])
      for (let e = apply(next, list, []); !e.done; e = apply(next, list, [])) {
        if (holds(e.value[1], depth + 1)) return true
      }
      return false
    }
    const names = ownKeys(value)
    for (let i = 0; i < names.length; i++) {
      const d = descriptor(value, names[i])
      if (d && 'value' in d && holds(d.value, depth + 1)) return true
    }
    return false
  }

  function note(name, self, args) {
    if (inside) return
    inside = true
    try {
      window.hookCalls[name] = (window.hookCalls[name] || 0) + 1
      if (holds(self, 0) || holds(args, 0)) apply(push, window.keySeen, [name])
    } finally {
      inside = false
    }
  }

  function wrap(owner, name, label) {
    const original = owner[name]
    if (typeof original !== 'function') throw new Error('nothing to wrap: ' + label)
    const wrapper = function () {
      // Under `new`, `this` is an object not yet made by the original.
      note(label, new.target ? undefined : this, arguments)
      if (!new.target) return apply(original, this, arguments)
      return construct(original, arguments, new.target === wrapper ? original : new.target)
    }
    if (original.prototype) define(wrapper, 'prototype', { value: original.prototype })
    define(owner, name, { value: wrapper, writable: true, configurable: true })
  }

  function wrapGetter(owner, name, label) {
    const get = descriptor(owner, name).get
    define(owner, name, {
      get() { note(label, this, []); return apply(get, this, []) },
      configurable: true
    })
  }

  // Getters and setters that page code can put on Object.prototype: they see
  // every ordinary object that a lookup or an assignment falls through to.
  function trap(name) {
    define(Object.prototype, name, {
      get() { note('get Object.prototype.' + String(name), this, []); return undefined },
      set(value) {
        note('set Object.prototype.' + String(name), this, [value])
        define(this, name, { value, writable: true, enumerable: true, configurable: true })
      },
      configurable: true
    })
  }

  window.installHooks = () => {
    const handler = window.webkit.messageHandlers.ipc
    const methods = [
      [window, 'fetch'], [window, 'Headers'], [window, 'Uint8Array'], [window, 'encodeURIComponent'],
      ...['set', 'append', 'get', 'has', 'delete', 'entries', 'keys', 'values', 'forEach', Symbol.iterator]
        .map((n) => [Headers.prototype, n, 'Headers.prototype']),
      [prototypeOf(new Headers().entries()), 'next', 'HeadersIterator'],
      [JSON, 'stringify', 'JSON'], [JSON, 'parse', 'JSON'],
      [Array, 'isArray', 'Array'], [Array, 'from', 'Array'], [Array.prototype, Symbol.iterator, 'Array.prototype'],
      [prototypeOf([][Symbol.iterator]()), 'next', 'ArrayIterator'],
      ...['fromEntries', 'assign', 'keys', 'entries'].map((n) => [Object, n, 'Object']),
      [Reflect, 'apply', 'Reflect'], [Reflect, 'construct', 'Reflect'],
      ...['call', 'apply', 'bind'].map((n) => [Function.prototype, n, 'Function.prototype']),
      [Promise.prototype, 'then', 'Promise.prototype'], [Promise.prototype, 'catch', 'Promise.prototype'],
      [Promise, 'resolve', 'Promise'],
      ...['json', 'text', 'arrayBuffer', 'blob'].map((n) => [Response.prototype, n, 'Response.prototype']),
      ...['split', 'indexOf', 'slice', 'substring', 'includes', 'toLowerCase']
        .map((n) => [String.prototype, n, 'String.prototype']),
      [prototypeOf(handler), 'postMessage', 'UserMessageHandler'],
      [TextEncoder.prototype, 'encode', 'TextEncoder.prototype'],
      [Map.prototype, 'entries', 'Map.prototype']
    ]
    for (const [owner, name, label] of methods) wrap(owner, name, (label || 'window') + '.' + String(name))
    wrapGetter(Response.prototype, 'headers', 'Response.prototype.headers')
    // An own postMessage on the handler object, in front of its prototype's.
    const post = handler.postMessage
    define(handler, 'postMessage', {
      value: function () { note('handler.postMessage', this, arguments); return apply(post, this, arguments) },
      writable: true, configurable: true
    })
    for (const C of [Map, ArrayBuffer, Uint8Array, Headers, Object, Array]) {
      define(C, Symbol.hasInstance, {
        value: function (value) { note('hasInstance', this, [value]); return apply(hasInstance, this, [value]) },
        configurable: true
      })
    }
    define(String.prototype, Symbol.split, {
      value: function () { note('String.prototype[Symbol.split]', this, arguments); return undefined },
      configurable: true, writable: true
    })
    for (const name of ['toJSON', 'then', 'signal', 'headers', 'body', 'method', 'window', 'mode',
                        '__SHELL_TO_IPC_KEY__', '__SHELL_INVOKE_KEY__', 'Shell-Invoke-Key', 'shell-invoke-key',
                        Symbol.iterator]) {
      if (name === Symbol.iterator || !descriptor(Object.prototype, name) || descriptor(Object.prototype, name).get) {
        trap(name)
      }
    }
  }
  window.installHooks()
  // For tests that hook more than installHooks does.
  window.installHooks.wrap = wrap
  window.installHooks.wrapGetter = wrapGetter
  window.installHooks.note = note
})()
</script>)";

// Puts the key into the script as a quoted and escaped JSON string, which is also a valid
// JavaScript literal. The 5 is the length of "%KEY%" and has to follow the placeholder if that
// changes; a script without the placeholder makes replace throw std::out_of_range.
std::string hooks_page() {
  std::string page = k_hooks_script;
  page.replace(page.find("%KEY%"), 5, json(k_invoke_key).dump());
  return page;
}

// One round of requests of every kind: a JSON payload, bytes, option headers
// as an object and as a Headers object.
constexpr const char* k_round_script = R"(
  const internals = window.__SHELL_INTERNALS__
  window.pending = [
    internals.invoke('plugin:x|json', { a: [1, 2], m: new Map([['k', 'v']]) }),
    internals.invoke('plugin:x|bytes', new Uint8Array([1, 2, 3])),
    internals.invoke('plugin:x|object', {}, { headers: { 'X-Extra': 'yes' } }),
    internals.invoke('plugin:x|headers', {}, { headers: new Headers({ 'X-Other': 'no' }) })
  ]
  return window.pending.length)";

// The hooks are live: the page's own fetch and script message go through them.
constexpr const char* k_own_requests_script = R"(
  try { await fetch('ipc://localhost/own', { method: 'POST', body: '{}' }) } catch (e) {}
  window.webkit.messageHandlers.ipc.postMessage('own')
  const names = ['window.fetch', 'handler.postMessage', 'UserMessageHandler.postMessage', 'JSON.stringify']
  return names.filter((n) => !(window.hookCalls[n] > 0)))";

// Counts every place where the key starts, moving on by one character after a hit so that
// overlapping matches count too. The count is returned as text.
std::string count_key(const std::string& text) {
  std::size_t count = 0;
  for (auto at = text.find(k_invoke_key); at != std::string::npos; at = text.find(k_invoke_key, at + 1)) ++count;
  return std::to_string(count);
}

// Each request must carry the key to the host while no hook sees it. Both halves matter: an empty
// keySeen alone would also be the result of a bridge that sent no key.
TEST_F(BridgePage, PageHooksNeverSeeTheKeyOnTheSchemeTransport) {
  m_answer = [](const schemes::Request&) { return answer("ok", "application/json", R"({"answer":[1]})"); };
  open_page(hooks_page());
  // Round 0 runs with the hooks that the page installed as it loaded, before the bridge's first
  // request. Round 1 adds a second layer, which catches functions that the bridge might look up
  // again after its first use.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      ASSERT_EQ(run_js("window.installHooks(); return 1"), "1");
    }
    // Returns the number of requests started, not their results. The promises stay in
    // window.pending for a later script to await.
    ASSERT_EQ(run_js(k_round_script), "4");
    // All four promises get the parsed JSON body, not its text.
    EXPECT_EQ(run_js("return await Promise.all(window.pending)"),
              R"([{"answer":[1]},{"answer":[1]},{"answer":[1]},{"answer":[1]}])");
  }
  EXPECT_EQ(run_js("return window.keySeen"), "[]");
  // Two rounds of four requests, with none repeated.
  ASSERT_EQ(m_posts.size(), 8U);
  for (const schemes::Request& post : m_posts) {
    EXPECT_EQ(schemes::find_header(post.headers, "Shell-Invoke-Key").value_or(""), k_invoke_key) << post.uri;
  }
  // The Map arrives as a plain object. Entries 0 to 3 are the first round, in the order in which
  // the script started them.
  EXPECT_EQ(std::string(m_posts[0].body.begin(), m_posts[0].body.end()), R"({"a":[1,2],"m":{"k":"v"}})");
  // Bytes passed as the whole payload travel raw as the request body, not as a JSON array.
  EXPECT_EQ(m_posts[1].body, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(schemes::find_header(m_posts[2].headers, "X-Extra").value_or(""), "yes");
  EXPECT_EQ(schemes::find_header(m_posts[3].headers, "X-Other").value_or(""), "no");
  // No request fell back to a script message, so this test covers the scheme transport alone.
  EXPECT_TRUE(m_messages.empty());
  // The script lists those hooks that were never called. An empty list proves that the hooks work,
  // without which an empty keySeen would mean nothing.
  EXPECT_EQ(run_js(k_own_requests_script), "[]");
}

TEST_F(BridgePage, PageHooksNeverSeeTheKeyOnTheScriptMessageTransport) {
  // An answer without the cross-origin headers fails the page's fetch, so the
  // first request falls back to a script message and every later one takes it.
  m_answer = [](const schemes::Request&) { return schemes::Answer{200, {{"Shell-Response", "ok"}}, {}}; };
  open_page(hooks_page());
  // Counts the messages answered so far and carries over between rounds: round 0 waits for 4 in
  // total, round 1 for 8.
  std::size_t answered = 0;
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      ASSERT_EQ(run_js("window.installHooks(); return 1"), "1");
    }
    ASSERT_EQ(run_js(k_round_script), "4");
    // In the first round a message comes only after its fetch has failed, so the test has to wait.
    // It stops here if they do not come, because the promises below would then never settle.
    ASSERT_TRUE(spin_until([&] { return m_messages.size() == answered + 4; }, 30)) << m_messages.size();
    // The host answers by script.
    std::string answers;
    // Collects one runCallback call per new message into a single script. Each request is answered
    // with its own command name, so an answer that reached the wrong promise would show.
    for (; answered < m_messages.size(); ++answered) {
      const json record = json::parse(m_messages[answered]);
      EXPECT_EQ(record["__SHELL_INVOKE_KEY__"], k_invoke_key);
      // Tells the host that this request came as a message because the scheme transport did not
      // work for the page.
      EXPECT_EQ(record["options"]["customProtocolIpcBlocked"], true);
      answers += "window.__SHELL_INTERNALS__.runCallback(" + record["callback"].dump() + ", " +
                 json(record["cmd"]).dump() + ");";
    }
    // The callbacks run before Promise.all in the same script, so the promises can settle. The
    // results follow the order of window.pending, whatever order the messages arrived in.
    EXPECT_EQ(json::parse(run_js(answers + "return await Promise.all(window.pending)")),
              json({"plugin:x|json", "plugin:x|bytes", "plugin:x|object", "plugin:x|headers"}));
  }
  EXPECT_EQ(run_js("return window.keySeen"), "[]");
  // Each request of the first round tried the scheme once.
  EXPECT_EQ(m_posts.size(), 4U);
  // Sorted by command because the arrival order is not fixed. Both rounds use the same four
  // commands, so the second round's message replaces the first's.
  std::map<std::string, json> by_command;
  for (const std::string& message : m_messages) {
    const json record = json::parse(message);
    by_command[record["cmd"]] = record;
  }
  EXPECT_EQ(by_command["plugin:x|json"]["payload"], json::parse(R"({"a":[1,2],"m":{"k":"v"}})"));
  // A script message is JSON text, so bytes that the scheme would carry raw become an array of
  // numbers here.
  EXPECT_EQ(by_command["plugin:x|bytes"]["payload"], json({1, 2, 3}));
  // Names from a plain object keep the caller's spelling.
  EXPECT_EQ(by_command["plugin:x|object"]["options"]["headers"], json({{"X-Extra", "yes"}}));
  // Names read from a Headers object come out in lower case, as that class stores them: X-Other
  // becomes x-other.
  EXPECT_EQ(by_command["plugin:x|headers"]["options"]["headers"], json({{"x-other", "no"}}));
  // The key appears only in its own field. A copy in the options or their headers would make the
  // count 2.
  for (const std::string& message : m_messages) EXPECT_EQ(count_key(message), "1");
  EXPECT_EQ(run_js(k_own_requests_script), "[]");
}

// The headers reach the host in the order and case that fetch gives a Headers
// object: Content-Type first, the others in lower case and sorted by name.
TEST_F(BridgePage, HeadersReachTheHostInTheOrderFetchGivesAHeadersObject) {
  // A page without hooks: only the order and spelling of the headers matter here.
  open_page("");
  // The caller passes two names that the bridge sets itself, Shell-Callback and Content-Type, next
  // to two of its own in unsorted order and mixed case.
  EXPECT_EQ(run_js("await window.__SHELL_INTERNALS__.invoke('plugin:x|y', {}, { headers: "
                   "{ 'X-B': '1', 'x-a': '2', 'Shell-Callback': '7', 'Content-Type': 'text/html' } }); return 1"),
            "1");
  ASSERT_EQ(m_posts.size(), 1U);
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& [name, value] : m_posts[0].headers) {
    // Leaves out the headers that the web engine adds by itself, since they are not the bridge's
    // doing.
    if (name != "Origin" && name != "Referer" && name != "Accept" && name != "User-Agent") {
      headers.emplace_back(name, value);
    }
  }
  // The callback and error ids are not known beforehand, so they are read from the request and put
  // into the expected list. The lookup ignores case: the name arrives as shell-callback.
  const std::string callback(schemes::find_header(m_posts[0].headers, "Shell-Callback").value_or(""));
  const std::string error(schemes::find_header(m_posts[0].headers, "Shell-Error").value_or(""));
  // Needed because the expected list is built from the received value, so a caller's 7 that got
  // through would otherwise match itself.
  EXPECT_NE(callback, "7");
  // The bridge's application/json wins over the caller's text/html, and X-B and x-a arrive as x-a,
  // x-b.
  const std::vector<std::pair<std::string, std::string>> expected = {{"Content-Type", "application/json"},
                                                                     {"shell-callback", callback},
                                                                     {"shell-error", error},
                                                                     {"shell-invoke-key", k_invoke_key},
                                                                     {"x-a", "2"},
                                                                     {"x-b", "1"}};
  EXPECT_EQ(headers, expected);
}

// Byte arrays inside a JSON payload are written by the encoder itself, from
// the bytes: nothing it calls for them is the page's, on either transport,
// and the host gets each as the array of numbers JSON.stringify would give.
constexpr const char* k_byte_hooks_script = R"(
  const { wrap, wrapGetter } = window.installHooks
  const typedArray = Object.getPrototypeOf(Uint8Array.prototype)
  for (const name of ['set', 'subarray', 'slice', 'values', 'keys', 'entries', 'join', 'map', 'forEach', Symbol.iterator])
    wrap(typedArray, name, 'TypedArray.prototype.' + String(name))
  for (const name of ['length', 'byteLength', 'byteOffset', 'buffer']) wrapGetter(typedArray, name, 'TypedArray ' + name)
  // Under strict mode a string method sees its string itself, which the note
  // can search (a sloppy wrapper sees a String object).
  for (const name of ['indexOf', 'lastIndexOf', 'slice', 'substring', 'charCodeAt', 'split', 'replace', 'concat']) {
    const original = String.prototype[name]
    Object.defineProperty(String.prototype, name, {
      value: function () {
        'use strict'
        window.installHooks.note('String.prototype.' + name + ' (strict)', this, arguments)
        return Reflect.apply(original, this, arguments)
      },
      writable: true, configurable: true
    })
  }
  // Setters for the first elements of every array and object: they see what
  // is stored into a list that has a prototype (bytes as their text).
  const isBytes = (value) => Object.prototype.toString.call(value) === '[object Uint8Array]'
  for (const owner of [Array.prototype, Object.prototype]) {
    for (const index of ['0', '1', '2']) {
      Object.defineProperty(owner, index, {
        set(value) {
          const seen = isBytes(value) ? [value, new TextDecoder().decode(value)] : [value]
          window.installHooks.note('set ' + index, this, seen)
          Object.defineProperty(this, index, { value, writable: true, enumerable: true, configurable: true })
        },
        configurable: true
      })
    }
  }
  // A decoder hands back text: the key would be in what it answers.
  const decode = TextDecoder.prototype.decode
  Object.defineProperty(TextDecoder.prototype, 'decode', {
    value: function () {
      const text = Reflect.apply(decode, this, arguments)
      window.installHooks.note('TextDecoder.prototype.decode', undefined, [text])
      return text
    },
    writable: true, configurable: true
  })
  wrap(TextEncoder.prototype, 'encodeInto', 'TextEncoder.prototype.encodeInto')
  wrap(Object.getPrototypeOf(crypto), 'getRandomValues', 'Crypto.prototype.getRandomValues')
  wrap(Number.prototype, 'toString', 'Number.prototype.toString')
  wrap(Math, 'floor', 'Math')
  for (const name of ['Uint32Array', 'TextDecoder', 'TextEncoder']) wrap(window, name, 'window.' + name)
  return 1)";

// The pixels start 0, 239, 222 (7919 % 256 = 239, 2 * 7919 % 256 = 222). As 7919 is odd, every 256
// in a row take each byte value once, so numbers of one, two and three digits all occur. The
// payload also nests a bare ArrayBuffer and an empty array. The expected text is made from
// ordinary arrays by JSON.stringify.
constexpr const char* k_bytes_round_script = R"(
  const pixels = new Uint8Array(3000)
  for (let i = 0; i < pixels.length; i++) pixels[i] = (i * 7919) % 256
  window.expectedBody = JSON.stringify({ rgba: Array.from(pixels), more: { b: [0, 10, 255], empty: [] }, w: 1 })
  window.pending = [window.__SHELL_INTERNALS__.invoke('plugin:x|bytes',
    { rgba: pixels, more: { b: new Uint8Array([0, 10, 255]).buffer, empty: new Uint8Array(0) }, w: 1 })]
  return window.expectedBody)";

// Runs the same byte payload over both transports, first the scheme and then the script message.
// The hooks stay in place throughout, so the single look at keySeen near the end covers both.
TEST_F(BridgePage, PageHooksNeverSeeTheKeyWhileBytesInsideAPayloadAreWritten) {
  m_answer = [](const schemes::Request&) { return answer("ok", "application/json", "1"); };
  open_page(hooks_page());
  // Must run before the first request, and after the page has loaded, because it builds on
  // window.installHooks.
  ASSERT_EQ(run_js(k_byte_hooks_script), "1");
  // What JSON.stringify writes for the same values as plain arrays.
  const std::string expected = json::parse(run_js(k_bytes_round_script)).get<std::string>();
  EXPECT_EQ(run_js("return await Promise.all(window.pending)"), "[1]");
  ASSERT_EQ(m_posts.size(), 1U);
  // The bytes sit inside an object, so the request is sent as JSON, unlike a payload that is
  // itself a byte array.
  EXPECT_EQ(schemes::find_header(m_posts[0].headers, "Content-Type").value_or(""), "application/json");
  // Compared as text rather than parsed, so a difference in spacing or number format from
  // JSON.stringify fails as well.
  EXPECT_EQ(std::string(m_posts[0].body.begin(), m_posts[0].body.end()), expected);

  // From now on every request goes as a script message, which holds the key.
  m_answer = [](const schemes::Request&) { return schemes::Answer{200, {{"Shell-Response", "ok"}}, {}}; };
  ASSERT_EQ(json::parse(run_js(k_bytes_round_script)).get<std::string>(), expected);
  // The message follows only once the scheme request has been tried and its answer refused to the
  // page.
  ASSERT_TRUE(spin_until([&] { return m_messages.size() == 1; }, 30));
  // Searched in the raw message, because parsing would hide how the encoder wrote the numbers.
  EXPECT_NE(m_messages[0].find(R"("payload":)" + expected), std::string::npos);
  const json record = json::parse(m_messages[0]);
  EXPECT_EQ(record["__SHELL_INVOKE_KEY__"], k_invoke_key);
  // Answers 2, where the scheme answered 1, so the result shows which transport settled the
  // promise.
  EXPECT_EQ(run_js("window.__SHELL_INTERNALS__.runCallback(" + record["callback"].dump() +
                   ", 2); return await Promise.all(window.pending)"),
            "[2]");
  // Checked before the page's own calls below, so it reflects the bridge's two requests and the
  // scripts that started and answered them.
  EXPECT_EQ(run_js("return window.keySeen"), "[]");
  // The hooks are live: the page's own calls go through them.
  EXPECT_EQ(run_js(R"(
    new TextDecoder().decode(crypto.getRandomValues(new Uint32Array(2)).subarray(1))
    const names = ['window.Uint32Array', 'window.TextDecoder', 'TextDecoder.prototype.decode',
                   'Crypto.prototype.getRandomValues', 'TypedArray.prototype.subarray']
    return names.filter((n) => !(window.hookCalls[n] > 0)))"),
            "[]");
}

}  // namespace
}  // namespace ostrel::js::testing
