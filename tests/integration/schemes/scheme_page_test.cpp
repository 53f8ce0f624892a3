// A real page fetches a custom scheme registered with register_scheme.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "page_harness.hpp"
#include "schemes/asset.hpp"
#include "schemes/request.hpp"

namespace ostrel::schemes::testing {
namespace {

using nlohmann::json;

// Keeps only the headers whose name is in the set, in their original order and with repeats
// intact. Names are compared exactly, case included. The test can then compare the headers it sent
// with operator== without knowing which ones the web engine adds.
std::vector<std::pair<std::string, std::string>> named(const Headers& headers, const std::set<std::string>& names) {
  Headers picked;
  for (const auto& header : headers) {
    if (names.contains(header.first)) picked.push_back(header);
  }
  return picked;
}

// Sends the body straight back and reports its size as the handler saw it in X-Body-Size. A page
// can therefore tell a body cut on the way in (wrong size header) from one cut on the way out
// (right header, wrong bytes).
Answer echo_answer(const Request& request) {
  return Answer{200,
                {{"Content-Type", "application/octet-stream"}, {"X-Body-Size", std::to_string(request.body.size())}},
                request.body};
}

TEST_F(SchemePage, HandlerSeesMethodUriHeadersAndTheExactBody) {
  route("/echo", [](const std::string&, const Request& request, Responder responder) {
    responder.respond(echo_answer(request));
  });
  open_page();
  // A null size sends no body, because fetch rejects one on a GET. The URL then reads size=null
  // and the page expects the empty pattern(0). The comparison loop stops at the first differing
  // byte and never starts when the lengths differ.
  const auto result = json::parse(run_js(R"(
    const send = async (method, size) => {
      const init = { method, headers: { 'X-One': 'first value', 'X-Two': 'second' } };
      if (size !== null) init.body = pattern(size);
      const r = await fetch('test://localhost/echo?size=' + size + '#frag', init);
      const back = new Uint8Array(await r.arrayBuffer());
      const expected = pattern(size ?? 0);
      let same = back.length === expected.length;
      for (let i = 0; same && i < back.length; i++) same = back[i] === expected[i];
      return { status: r.status, size: r.headers.get('X-Body-Size'), same };
    };
    return [await send('POST', 1000), await send('PUT', 16 * 1024 * 1024 + 3), await send('GET', null)];
  )"));
  // The sizes are strings because they come from a response header: 16 * 1024 * 1024 + 3 =
  // 16777219.
  const json echoed = {{{"status", 200}, {"size", "1000"}, {"same", true}},
                       {{"status", 200}, {"size", "16777219"}, {"same", true}},
                       {{"status", 200}, {"size", "0"}, {"same", true}}};
  EXPECT_EQ(result, echoed);

  ASSERT_EQ(m_requests.size(), 4u);  // the page, then the three fetches
  struct Row {
    const char* method;
    std::size_t size;
  };
  const auto sent = std::to_array<Row>({{"POST", 1000}, {"PUT", 16 * 1024 * 1024 + 3}, {"GET", 0}});
  for (std::size_t i = 0; i < 3; ++i) {
    // Index 0 is the page's own load, so fetch i is found at i + 1. This relies on the page
    // awaiting each fetch before it starts the next.
    const auto& request = m_requests[i + 1];
    EXPECT_EQ(request.method, sent[i].method);
    // The handler gets the URI whole, query and fragment included. Size 0 stands for the GET here,
    // whose URL the page built from null, so the expected text is "size=null#frag" and not
    // "size=0#frag".
    EXPECT_EQ(request.uri,
              "test://localhost/echo?size=" + (sent[i].size ? std::to_string(sent[i].size) : "null") + "#frag");
    // Vector equality also checks the order, and that neither header arrives twice.
    EXPECT_EQ(named(request.headers, {"X-One", "X-Two"}), (Headers{{"X-One", "first value"}, {"X-Two", "second"}}));
    // Compared inside EXPECT_TRUE so that a failure prints the method and the size, not 16 MiB of
    // bytes.
    EXPECT_TRUE(request.body == pattern(sent[i].size)) << request.method << " body of " << request.body.size();
    EXPECT_EQ(request.webview_label, k_test_label);
    EXPECT_EQ(m_labels[i + 1], k_test_label);
  }
  // Confirms that the first entry is the page load, which the i + 1 above depends on.
  EXPECT_EQ(m_requests[0].method, "GET");
  EXPECT_TRUE(m_requests[0].body.empty());
}

// The same answer, given on the main thread and from a worker thread.
Answer sample_answer() {
  // The status is not the usual 200, and X-Multi is given twice, so an answer path that falls back
  // to a default status or keeps one value per name shows up in the page.
  return Answer{201,
                {{"Content-Type", "application/x-sample"}, {"X-Answer", "42"}, {"X-Multi", "a"}, {"X-Multi", "b"}},
                pattern(300000)};
}

TEST_F(SchemePage, WorkerAnswerReachesThePageLikeAMainThreadAnswer) {
  route("/main", [](const std::string&, const Request&, Responder responder) { responder.respond(sample_answer()); });
  // The handler returns without answering. The responder moves into the worker's closure, which
  // becomes its only holder and must answer.
  route("/worker", [this](const std::string&, const Request&, Responder responder) {
    on_worker([responder = std::move(responder)]() mutable {
      // The pause gives the handler time to return to the main loop first, so the answer really
      // arrives later and from another thread.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      responder.respond(sample_answer());
    });
  });
  open_page();
  // The sum weights each byte by its position (i % 251 + 1), so swapped bytes change it where a
  // plain sum would not: bytes 5, 7 give 5*1 + 7*2 = 19, but 7, 5 give 17. The first and last
  // eight bytes are returned as well, to show a shift or a cut at either end.
  const auto result = json::parse(run_js(R"(
    const take = async (path) => {
      const r = await fetch('test://localhost/' + path, { method: 'POST', body: pattern(10) });
      const body = new Uint8Array(await r.arrayBuffer());
      return { status: r.status, statusText: r.statusText, type: r.headers.get('Content-Type'),
               answer: r.headers.get('X-Answer'), multi: r.headers.get('X-Multi'), length: body.length,
               bytes: Array.from(body.subarray(0, 8)).concat(Array.from(body.subarray(body.length - 8))),
               sum: body.reduce((s, b, i) => (s + b * (i % 251 + 1)) % 1000000007, 0) };
    };
    return { main: await take('main'), worker: await take('worker') };
  )"));
  // With both answers equal, the checks against fixed values below need to look at the main
  // thread's answer alone.
  EXPECT_EQ(result["main"], result["worker"]);
  const auto& main = result["main"];
  EXPECT_EQ(main["status"], 201);
  EXPECT_EQ(main["type"], "application/x-sample");
  EXPECT_EQ(main["answer"], "42");
  // Fetch joins the values of a repeated header with a comma and a space, in the order sent.
  EXPECT_EQ(main["multi"], "a, b");
  EXPECT_EQ(main["length"], 300000);
  const auto expected = pattern(300000);
  std::uint64_t sum = 0;
  // The same formula as in the page's script; the two must change together. Values stay below
  // about 1000071013 before the modulo, which a JavaScript number holds exactly.
  for (std::size_t i = 0; i < expected.size(); ++i) sum = (sum + expected[i] * (i % 251 + 1)) % 1000000007;
  EXPECT_EQ(main["sum"], sum);
  // Rebuilds the page's list of 16 numbers: the first eight bytes, then the last eight.
  std::vector<int> ends(expected.begin(), expected.begin() + 8);
  ends.insert(ends.end(), expected.end() - 8, expected.end());
  EXPECT_EQ(main["bytes"], json(ends));
}

TEST_F(SchemePage, RegisteringAgainOnTheSameContextKeepsTheFirstHandler) {
  route("/who", [](const std::string&, const Request&, Responder responder) {
    responder.respond(Answer{200, {{"Content-Type", "text/plain"}}, to_bytes("first")});
  });
  bool second_called = false;
  // The name is already in m_registered, so the call has to return false, leave the set alone and
  // never use the handler passed here.
  const bool again = register_scheme(m_context.get(), m_registered, "test",
                                     [&](const std::string&, const Request&, Responder responder) {
                                       second_called = true;
                                       responder.respond(Answer{200, {}, to_bytes("second")});
                                     });
  EXPECT_FALSE(again);
  EXPECT_EQ(m_registered, (std::set<std::string>{"test"}));
  // Another name is registered alongside.
  EXPECT_TRUE(register_scheme(
      m_context.get(), m_registered, "other", [](const std::string&, const Request&, Responder responder) {
        responder.respond(Answer{200, {{"Access-Control-Allow-Origin", "*"}}, to_bytes("other")});
      }));
  EXPECT_EQ(m_registered, (std::set<std::string>{"other", "test"}));
  open_page();
  const auto result = json::parse(run_js(R"(
    const text = async (url) => (await fetch(url)).text();
    return [await text('test://localhost/who'), await text('other://localhost/x')];
  )"));
  EXPECT_EQ(result, json({"first", "other"}));
  // The texts show which handler answered; this shows that the second one did not run at all, for
  // the page load either.
  EXPECT_FALSE(second_called);
}

TEST_F(SchemePage, AssetSchemeAnswers500WithTheDecodedPath) {
  // With {} as the lookup no path is found, so the error text reveals the path the handler worked
  // out from the URI. The origin passed is that of the page that reads the answers.
  EXPECT_TRUE(register_scheme(m_context.get(), m_registered, "shell", asset_handler({}, "test://localhost")));
  open_page();
  const auto result = json::parse(run_js(R"(
    const get = async (url) => {
      const r = await fetch(url);
      return [r.status, r.headers.get('Content-Type'), await r.text()];
    };
    return [await get('shell://localhost/'), await get('shell://localhost/docs/'),
            await get('shell://localhost/my%20file.txt?x=1#top'), await get('shell://localhost/a/b%2Fc.js')];
  )"));
  // The root becomes index.html, a trailing slash is dropped (docs/ gives docs), the query and
  // fragment are cut off, and escapes are decoded: %20 to a space, and %2F to a slash, so
  // a/b%2Fc.js gives a/b/c.js.
  const json expected = {{500, "text/plain", "asset not found: index.html"},
                         {500, "text/plain", "asset not found: docs"},
                         {500, "text/plain", "asset not found: my file.txt"},
                         {500, "text/plain", "asset not found: a/b/c.js"}};
  EXPECT_EQ(result, expected);
}

TEST_F(SchemePage, DroppedResponderLeavesTheFetchPendingAndLaterRequestsWork) {
  int dropped = 0;
  // The unnamed responder is destroyed unanswered when the handler's call ends.
  route("/drop-main", [&](const std::string&, const Request&, Responder) { ++dropped; });
  route("/drop-worker", [&](const std::string&, const Request&, Responder responder) {
    ++dropped;
    // Moving the capture into a local makes the responder end inside the worker's function, and so
    // on that thread, wherever the closure itself is destroyed later.
    on_worker([responder = std::move(responder)]() mutable { Responder gone = std::move(responder); });
  });
  route("/echo", [](const std::string&, const Request& request, Responder responder) {
    responder.respond(echo_answer(request));
  });
  open_page();
  // settle turns both success and failure into text, so "pending" can only mean that neither
  // happened. The second fetch needs just 10 ms more, as it has already waited through the first
  // one's 1500 ms. Both are looked at again after a later request has been served and another
  // second has passed.
  const auto result = json::parse(run_js(R"(
    const settle = (p) => p.then(r => 'answered ' + r.status, e => 'failed ' + e);
    const within = (p, ms) => Promise.race([p, new Promise(r => setTimeout(() => r('pending'), ms))]);
    const a = settle(fetch('test://localhost/drop-main', { method: 'POST', body: pattern(5) }));
    const b = settle(fetch('test://localhost/drop-worker', { method: 'POST', body: pattern(5) }));
    const early = [await within(a, 1500), await within(b, 10)];
    const r = await fetch('test://localhost/echo', { method: 'POST', body: pattern(7) });
    const later = [r.status, (await r.arrayBuffer()).byteLength];
    await new Promise(r => setTimeout(r, 1000));
    return { early, later, still: [await within(a, 10), await within(b, 10)] };
  )"));
  // Both requests did reach their handlers, so the fetches are not pending merely because they
  // never arrived.
  EXPECT_EQ(dropped, 2);
  EXPECT_EQ(result, json({{"early", {"pending", "pending"}}, {"later", {200, 7}}, {"still", {"pending", "pending"}}}));
}

TEST_F(SchemePage, PageOfAWebOriginReachesTheSchemeAcrossOrigins) {
  // The shell's page comes from its https site and posts to its own scheme:
  // a cross-origin request that WebKitGTK lets through only because the scheme
  // is marked secure (without it the fetch fails) and the answer allows the
  // page's origin.
  route("/echo", [&](const std::string&, const Request& request, Responder responder) {
    auto answer = echo_answer(request);
    answer.headers.emplace_back("Access-Control-Allow-Origin", "*");
    // Across origins a page can read only a few standard response headers; without this,
    // get('X-Body-Size') would return null.
    answer.headers.emplace_back("Access-Control-Expose-Headers", "X-Body-Size");
    responder.respond(std::move(answer));
  });
  open_page("https://app.example.test/index.html");
  const auto result = json::parse(run_js(R"(
    const r = await fetch('test://localhost/echo', { method: 'POST', body: pattern(70000),
                                                     headers: { 'Shell-Callback': '12' } });
    const back = new Uint8Array(await r.arrayBuffer());
    const expected = pattern(70000);
    return [location.origin, r.status, r.headers.get('X-Body-Size'),
            back.length === expected.length && back.every((b, i) => b === expected[i])];
  )"));
  EXPECT_EQ(result, json({"https://app.example.test", 200, "70000", true}));
  // Looked up by method, so the test does not depend on how many requests came before the POST.
  const auto post = std::ranges::find_if(m_requests, [](const Request& r) { return r.method == "POST"; });
  ASSERT_NE(post, m_requests.end());
  // An origin has no path: /index.html is not part of it.
  EXPECT_EQ(find_header(post->headers, "Origin"), "https://app.example.test");
  EXPECT_EQ(find_header(post->headers, "Shell-Callback"), "12");
  EXPECT_TRUE(post->body == pattern(70000));
}

TEST_F(SchemePage, AnswersAfterTheViewIsGoneDoNothingHarmful) {
  // Any GLib critical (a WebKit precondition failing) ends the test.
  g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL));
  // Holding the responders keeps the three requests unanswered until the view has been closed.
  std::vector<Responder> held;
  route("/late",
        [&](const std::string&, const Request&, Responder responder) { held.push_back(std::move(responder)); });
  route("/echo", [](const std::string&, const Request& request, Responder responder) {
    responder.respond(echo_answer(request));
  });
  open_page();
  // The script returns without awaiting the fetches, which would otherwise block it, since nothing
  // answers them yet. run_js gives back JSON text, hence the inner quotes.
  EXPECT_EQ(run_js("for (let i = 0; i < 3; i++) fetch('test://localhost/late?' + i); return 'started';"),
            R"("started")");
  // Must hold before going on, because held[0] to held[2] are used by index below.
  ASSERT_TRUE(spin_until([&] { return held.size() == 3; }, ostrel::test::k_deadline_seconds));

  // Destroyed while something still holds the view object: its page is closed.
  auto kept = GObjectPtr<WebKitWebView>::ref(m_view);
  close_view();
  spin_for(0.3);
  held[0].respond(sample_answer());
  spin_for(0.3);
  // Gone entirely: an answer from a worker, and a responder dropped on a worker.
  kept.reset();
  // Turns the main loop so that work left over from the view's end runs before the next answers
  // come in.
  spin_for(0.3);
  on_worker([r = std::move(held[1])]() mutable { r.respond(sample_answer()); });
  on_worker([r = std::move(held[2])]() mutable { Responder gone = std::move(r); });
  // Leaves time for both workers to finish and for anything they handed to the main loop to run.
  spin_for(0.5);
  // An answer uses up its responder even when no page is left to receive it. Only held[0] can be
  // asked; the other two were moved from.
  EXPECT_FALSE(held[0].pending());

  // The context still serves a new view.
  open_page();
  EXPECT_EQ(run_js("const r = await fetch('test://localhost/echo', { method: 'POST', body: pattern(9) });"
                   "return (await r.arrayBuffer()).byteLength;"),
            "9");
}

}  // namespace
}  // namespace ostrel::schemes::testing
