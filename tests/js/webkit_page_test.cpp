// The bridge scripts in a real WebKitWebView: injected as user scripts before
// the page's own, talking to a real `ipc` scheme and script message handler.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "webkit_page.hpp"

namespace ostrel::js::testing {
namespace {

using nlohmann::json;

// The placeholder keeps a missing header apart from an empty one and shows up readably in a failed
// comparison.
std::string header(const schemes::Request& request, std::string_view name) {
  return std::string(schemes::find_header(request.headers, name).value_or("<none>"));
}

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST_F(BridgePage, GlobalsExistBeforePageCodeAndAreLocked) {
  // The inline script stores what it sees while the page is being parsed, so a bridge injected any
  // later would leave 'undefined' here.
  open_page("<script>window.atParse = [typeof window.__SHELL_INTERNALS__.invoke, window.isShell]</script>");
  EXPECT_EQ(json::parse(run_js("return window.atParse")), json({"function", true}));
  // Returns the names that are not locked, so a failure prints the culprits and "[]" is a pass.
  // Getters are tested separately because an accessor's descriptor has no `writable` to catch.
  const std::string unlocked = run_js(R"(
    const owners = { window, internals: window.__SHELL_INTERNALS__, plugins: window.__SHELL_INTERNALS__.plugins }
    const names = [
      ['window', 'isShell'], ['window', '__SHELL_INTERNALS__'],
      ['window', '__internal_unstable_listeners_function_id__'], ['window', '__SHELL_EVENT_PLUGIN_INTERNALS__'],
      ['plugins', 'path'],
      ...['postMessage', 'metadata', '__SHELL_PATTERN__', 'ipc', 'convertFileSrc', 'transformCallback',
          'unregisterCallback', 'runCallback', 'callbacks', 'invoke'].map((n) => ['internals', n])]
    return names.filter(([owner, name]) => {
      const d = Object.getOwnPropertyDescriptor(owners[owner], name)
      return !d || d.writable || d.enumerable || d.configurable || d.get
    }))");
  EXPECT_EQ(unlocked, "[]");
  // A locked property can still hold an object that changes, so the pattern object is also tested
  // for being frozen itself.
  EXPECT_EQ(json::parse(run_js("return [window.__SHELL_INTERNALS__.metadata, window.__SHELL_INTERNALS__.plugins.path,"
                               " Object.isFrozen(window.__SHELL_INTERNALS__.__SHELL_PATTERN__)]")),
            json::parse(R"([{"currentWindow":{"label":"main"},"currentWebview":{"label":"main"}},
                            {"sep":"/","delimiter":":"}, true])"));
}

TEST_F(BridgePage, InvokePostsToTheIpcSchemeWithTheBridgeHeaders) {
  m_answer = [](const schemes::Request&) { return answer("ok", "application/json", R"("My title")"); };
  open_page("");
  EXPECT_EQ(run_js("return await window.__SHELL_INTERNALS__.invoke('plugin:window|title')"), R"("My title")");
  ASSERT_EQ(m_posts.size(), 1U);
  const schemes::Request& post = m_posts[0];
  EXPECT_EQ(post.method, "POST");
  // The command is percent-encoded into a single path segment: ':' becomes %3A and '|' becomes
  // %7C.
  EXPECT_EQ(post.uri, "ipc://localhost/plugin%3Awindow%7Ctitle");
  EXPECT_EQ(text(post.body), "{}");
  EXPECT_EQ(header(post, "Content-Type"), "application/json");
  // The key contains quotes-free but awkward characters such as '<', '/' and '&', so equality also
  // shows that it came through the script source unchanged.
  EXPECT_EQ(header(post, "Shell-Invoke-Key"), k_invoke_key);
  EXPECT_EQ(header(post, "Origin"), k_page_origin);
  for (const char* name : {"Shell-Callback", "Shell-Error"}) {
    const std::string id = header(post, name);
    EXPECT_TRUE(!id.empty() && std::ranges::all_of(id, [](char c) { return c >= '0' && c <= '9'; })) << id;
  }
  EXPECT_NE(header(post, "Shell-Callback"), header(post, "Shell-Error"));
  // No script message means the call went through the scheme alone. Announcements are kept in
  // their own list and do not disturb this.
  EXPECT_TRUE(m_messages.empty());
}

// Shell-Response decides between resolve and reject, and Content-Type decides how the body is
// decoded: JSON, text or raw bytes.
TEST_F(BridgePage, AnswersSettleThePromiseByHeaderAndContentType) {
  struct Case {
    schemes::Answer answer;
    const char* settled;  // JSON of [outcome, value]
  };
  std::vector<Case> cases = {
      {answer("ok", "application/json", R"({"a":[1,2]})"), R"(["resolved",{"a":[1,2]}])"},
      {answer("error", "application/json", R"("Command x not allowed by ACL")"),
       R"(["rejected","Command x not allowed by ACL"])"},
      {answer("", "text/plain", "missing Origin header"), R"(["rejected","missing Origin header"])"},
      {answer("ok", "application/octet-stream", std::string("\x00\x07\xff", 3)), R"(["resolved",[0,7,255]])"},
  };
  // The third case is a failure with no Shell-Response at all: status 500 and a plain text reason,
  // which has to become the rejection value.
  cases[2].answer.status = 500;
  std::size_t next = 0;
  // One invoke makes one POST, so `next` stays in step with the loop below, and case 0 answers the
  // first call.
  m_answer = [&](const schemes::Request&) { return cases.at(next++).answer; };
  open_page("");
  for (const Case& c : cases) {
    // An ArrayBuffer would turn into {} in JSON, so it is spread into numbers first: the bytes 00
    // 07 ff compare as [0,7,255].
    EXPECT_EQ(json::parse(run_js(R"(
      const value = await window.__SHELL_INTERNALS__.invoke('plugin:x|y').then(
        (v) => ['resolved', v], (v) => ['rejected', v])
      if (value[1] instanceof ArrayBuffer) value[1] = [...new Uint8Array(value[1])]
      return value)")),
              json::parse(c.settled));
  }
  // Each call registers a callback id and an error id, and only one of them is used. Zero after
  // four calls shows that the unused one is removed as well.
  EXPECT_EQ(run_js("return window.__SHELL_INTERNALS__.callbacks.size"), "0");
}

TEST_F(BridgePage, BytePayloadsArePostedAsOctetStreams) {
  open_page("");
  // A typed array and a plain array of numbers are both sent as raw bytes: [2, 3] arrives as two
  // bytes, not as the text "[2,3]". Awaiting each call fixes the order of m_posts.
  EXPECT_EQ(run_js("await window.__SHELL_INTERNALS__.invoke('plugin:x|a', new Uint8Array([0, 1, 255]));"
                   "await window.__SHELL_INTERNALS__.invoke('plugin:x|b', [2, 3]); return 1"),
            "1");
  ASSERT_EQ(m_posts.size(), 2U);
  for (const auto& [post, bytes] : {std::pair{m_posts[0], std::vector<std::uint8_t>{0, 1, 255}},
                                    std::pair{m_posts[1], std::vector<std::uint8_t>{2, 3}}}) {
    EXPECT_EQ(header(post, "Content-Type"), "application/octet-stream");
    EXPECT_EQ(post.body, bytes);
  }
}

TEST_F(BridgePage, AFailedSchemeRequestIsResentAsAScriptMessage) {
  // An answer without the cross-origin headers fails the page's fetch.
  m_answer = [](const schemes::Request&) { return schemes::Answer{200, {{"Shell-Response", "ok"}}, {}}; };
  open_page("<script>window.warnings = []; console.warn = (...a) => window.warnings.push(a.join(' '))</script>");
  // The promise is parked on window and not awaited, because it settles only when runCallback is
  // called further down; awaiting it here would time out.
  EXPECT_EQ(run_js("window.pending = window.__SHELL_INTERNALS__.invoke('plugin:path|resolve', { p: 'a' }); return 1"),
            "1");
  ASSERT_TRUE(spin_until([&] { return !m_messages.empty(); }));
  const json record = json::parse(m_messages[0]);
  // The POST did reach the scheme; what failed is the page's reading of the answer.
  ASSERT_EQ(m_posts.size(), 1U);
  EXPECT_EQ(record["cmd"], "plugin:path|resolve");
  // The resent message carries the same ids as the failed request, so an answer by either route
  // settles the same promise. dump() turns the JSON number into the digits of the header.
  EXPECT_EQ(record["callback"].dump(), header(m_posts[0], "Shell-Callback"));
  EXPECT_EQ(record["error"].dump(), header(m_posts[0], "Shell-Error"));
  EXPECT_EQ(record["payload"], json({{"p", "a"}}));
  EXPECT_EQ(record["options"], json({{"customProtocolIpcBlocked", true}}));
  EXPECT_EQ(record["__SHELL_INVOKE_KEY__"], k_invoke_key);
  EXPECT_EQ(run_js("return window.warnings.length"), "1");

  // The host answers by script; later requests skip the scheme.
  EXPECT_EQ(run_js("window.__SHELL_INTERNALS__.runCallback(" + record["callback"].dump() +
                   ", 'done'); return await window.pending"),
            R"("done")");
  // Not awaited, as nothing answers this call. The message is JSON text, so the bytes travel as an
  // array of numbers, here [5].
  EXPECT_EQ(run_js("window.__SHELL_INTERNALS__.invoke('plugin:a|b', new Uint8Array([5])); return 1"), "1");
  ASSERT_TRUE(spin_until([&] { return m_messages.size() == 2; }));
  EXPECT_EQ(json::parse(m_messages[1])["payload"], json({5}));
  // Still the one POST from before: after the first failure the page no longer tries the scheme.
  EXPECT_EQ(m_posts.size(), 1U);
}

TEST_F(BridgePage, DragRegionsToggleMaximiseAndIgnoreChildrenAndFalse) {
  // Refuses every command, the marker included, which is why the script below catches that
  // promise.
  m_answer = [](const schemes::Request&) {
    return answer("error", "application/json", R"("Command plugin:window|start_dragging not allowed by ACL")");
  };
  open_page(R"(<div id="region" data-shell-drag-region><span id="child">title</span></div>
               <div id="off" data-shell-drag-region="false"></div>
               <script>window.pageSaw = []; document.addEventListener('mousedown', (e) => pageSaw.push(e.target.id))</script>)");
  // The second argument is the click count: 2 on the region toggles maximise, 1 starts a drag. The
  // child, the region marked "false", button 2 and a count of 3 must do nothing.
  const std::string prevented = run_js(R"(
    const press = (id, detail, button = 0) => {
      const event = new MouseEvent('mousedown', { bubbles: true, cancelable: true, button, detail })
      document.getElementById(id).dispatchEvent(event)
      return event.defaultPrevented
    }
    const pressed = [press('region', 2), press('region', 1), press('child', 2), press('off', 2),
                     press('region', 2, 2), press('region', 3), window.pageSaw]
    // Sent after anything the presses sent, so its arrival shows they are all in.
    window.__SHELL_INTERNALS__.invoke('plugin:window|marker').catch(() => {})
    return pressed)");
  // The two presses that were acted on are default-prevented and never reach the page's own
  // listener; the other four do, in order.
  EXPECT_EQ(json::parse(prevented),
            json::parse(R"([true, true, false, false, false, false, ["child", "off", "region", "region"]])"));
  ASSERT_TRUE(spin_until(
      [&] { return std::ranges::any_of(m_posts, [](const auto& p) { return p.uri.ends_with("%7Cmarker"); }); }));
  // Toggle, drag and marker. A press wrongly acted on would have added a POST ahead of the marker.
  ASSERT_EQ(m_posts.size(), 3U);
  EXPECT_EQ(m_posts[0].uri, "ipc://localhost/plugin%3Awindow%7Cinternal_toggle_maximize");
  EXPECT_EQ(m_posts[1].uri, "ipc://localhost/plugin%3Awindow%7Cstart_dragging");
  EXPECT_EQ(m_posts[2].uri, "ipc://localhost/plugin%3Awindow%7Cmarker");
  EXPECT_EQ(text(m_posts[0].body), "{}");
}

}  // namespace
}  // namespace ostrel::js::testing
