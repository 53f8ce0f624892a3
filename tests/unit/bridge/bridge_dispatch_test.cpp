/*
 * Sends whole requests through a bridge set up by HostFixture and checks what reaches the page.
 * They enter by two routes: send() uses the ipc scheme and returns a response whose Shell-Response
 * header tells success from error, while on_script_message() is answered by scripts that
 * host.scripts records. Plugins defined here supply the commands, and a permission table decides
 * which of them may run. A large result is put in the ChannelQueue, and the page collects it with
 * a second request. Tests of a reload change the page generation while an answer or a channel is
 * still open.
 */
#include <gtest/gtest.h>

#include <array>

#include "bridge/answers.hpp"
#include "bridge/events.hpp"
#include "host_fixture.hpp"
#include "window/registry.hpp"

namespace ostrel::bridge {
namespace {

using namespace testing;
using nlohmann::json;

// Answers "echo" with its JSON body and "bytes" with `n` bytes of 7.
class ProbePlugin final : public app::Plugin {
 public:
  std::string name() const override { return "probe"; }
  // Returning false says the command is not one of this plugin's, and the responder is then left
  // unused.
  bool handle_command(const app::AppHandle&, app::InvokeRequest& request, app::InvokeResponder& responder) override {
    // std::get throws if the body holds raw bytes, and it runs before the command is looked at, so
    // these commands need a JSON body.
    const auto& body = std::get<json>(request.body);
    // For "bytes", body.at("n") throws when the key is missing, before anything has been answered.
    // AHandlerThatThrowsStillAnswersItsRequest depends on that.
    if (request.command == "echo") responder.respond(app::InvokeJson{body.dump()});
    else if (request.command == "bytes")
      responder.respond(app::InvokeBytes{app::RawBytes(body.at("n").get<std::size_t>(), 7)});
    else return false;
    return true;
  }
};

// A group with a name and no commands.
class EmptyGroup final : public app::Plugin {
 public:
  // The refusal test registers one as `window`, so that a permitted command of that group gets
  // past the plugin lookup and fails on the command name.
  explicit EmptyGroup(std::string name) : m_name(std::move(name)) {}
  std::string name() const override { return m_name; }

 private:
  std::string m_name;
};

// Keeps the responder of "later" and the page channel of "stream" for the
// test to answer with after the page has changed.
class HeldPlugin final : public app::Plugin {
 public:
  std::string name() const override { return "held"; }
  bool handle_command(const app::AppHandle& app, app::InvokeRequest& request,
                      app::InvokeResponder& responder) override {
    if (request.command == "later") {
      // Keeping a copy of the responder leaves the request open after the return. The command
      // counts as handled although nothing has been answered yet.
      later = responder;
    } else if (request.command == "stream") {
      // The argument is a text such as `__CHANNEL__:5`, where 5 is the page's callback id. If it
      // cannot be read, the command is reported as not handled.
      auto made = Channel::from_argument(app, request, "channel");
      if (!made) return false;
      channel.emplace(std::move(*made));
      // The request itself is finished at once with null, while the channel stays usable until the
      // test resets it.
      responder.respond(app::invoke_ok(nullptr));
    } else {
      return false;
    }
    return true;
  }
  app::InvokeResponder later;
  // Resetting this destroys the channel, which makes it send its end mark if no copy is left.
  std::optional<Channel> channel;
};

// Unwraps a command error. Such an error still has status 200, so the header is what marks it, and
// its body is a JSON string that has to be parsed to lose its quotes. The checks are EXPECT
// because ASSERT cannot be used in a function that returns a value.
std::string error_text(const SchemeResult& result) {
  EXPECT_TRUE(result.answered);
  EXPECT_EQ(result.answer.status, 200);
  EXPECT_EQ(result.header("Shell-Response"), "error");
  return json::parse(result.body()).get<std::string>();
}

TEST(IpcScheme, AnswersOptionsOtherMethodsAndRequestsItCannotRead) {
  HostFixture host;
  schemes::Request options{"OPTIONS", "ipc://localhost/x", {}, {}, "main"};
  auto preflight = send(*host.bridge, options);
  EXPECT_EQ(preflight.answer.status, 200);
  // The browser asks in this preflight whether the page may send its own headers, and the star
  // permits them.
  EXPECT_EQ(preflight.header("Access-Control-Allow-Headers"), "*");
  EXPECT_EQ(preflight.header("Access-Control-Allow-Origin"), "*");

  schemes::Request get{"GET", "ipc://localhost/x", {}, {}, "main"};
  auto refused = send(*host.bridge, get);
  EXPECT_EQ(refused.answer.status, 405);
  EXPECT_EQ(refused.body(), "only POST and OPTIONS are allowed");
  // A script can read a non-standard header of a cross-origin response only if it is named here,
  // and the page needs this one to tell an error from a result.
  EXPECT_EQ(refused.header("Access-Control-Expose-Headers"), "Shell-Response");

  auto gone = send(*host.bridge, post("greet"), "closed-view");
  EXPECT_EQ(gone.answer.status, 500);
  EXPECT_EQ(gone.body(), "failed to acquire webview reference");

  auto request = post("greet");
  // post() fills in an Origin header, so it has to be taken out again to reach this refusal.
  std::erase_if(request.headers, [](const auto& h) { return h.first == "Origin"; });
  auto bad = send(*host.bridge, request);
  EXPECT_EQ(bad.answer.status, 500);
  EXPECT_EQ(bad.header("Content-Type"), "text/plain");
  // Without this header the browser would keep the error text from the page.
  EXPECT_EQ(bad.header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(bad.body(), "missing Origin header");
}

TEST(Dispatch, AWrongKeyGetsNoAnswerAndOneLineThatShowsNoKey) {
  HostFixture host;
  const std::string wrong = "ZZZZZZZZZZZZZZZZZZZZ";
  // Dropped unanswered, not merely late: send() sees the responder go.
  auto result = send(*host.bridge, post("plugin%3Aevent%7Cemit", R"({"event":"e"})", k_local_page, wrong));
  EXPECT_FALSE(result.answered);
  // The same refusal by the other route. The message names an error callback, 2, yet not even that
  // one is run.
  host.bridge->on_script_message(
      "main",
      json{{"cmd", "greet"}, {"callback", 1}, {"error", 2}, {"payload", {}}, {"__SHELL_INVOKE_KEY__", wrong}}.dump(),
      k_local_page);
  EXPECT_TRUE(host.scripts->all().empty());
  ASSERT_EQ(host.reports->size(), 2u);  // one line per refused request
  for (const auto& line : *host.reports) {
    EXPECT_EQ(line.find(k_key), std::string::npos);
    EXPECT_EQ(line.find(wrong), std::string::npos);
    // A line break inside a report would make one refusal look like two in a log.
    EXPECT_EQ(line.find('\n'), std::string::npos);
  }
  // The key must match exactly: a prefix or a longer text is wrong too.
  EXPECT_FALSE(send(*host.bridge, post("greet", "{}", k_local_page, std::string(k_key).substr(0, 19))).answered);
  EXPECT_FALSE(send(*host.bridge, post("greet", "{}", k_local_page, std::string(k_key) + "x")).answered);
  EXPECT_EQ(host.reports->size(), 4u);
}

TEST(Dispatch, RefusalsFromTheTableAndThePluginStore) {
  HostFixture host;  // the program's permission table
  ASSERT_TRUE(host.app.register_plugin(std::make_shared<EmptyGroup>("window")));
  (*host.windows)["side"] = "side";
  struct Case {
    const char* path;
    const char* origin;
    const char* webview;
    const char* message;
  };
  // The paths are percent-encoded: %3A is `:` and %7C is `|`. The permission table is asked first,
  // so window|set_title is refused although a `window` plugin is registered. tray|set_title passes
  // the table and fails because no such plugin exists, and window|title passes both and fails on
  // the command. The emit rows change the page or the web view of a command that the local page in
  // "main" may use. `greet` has no plugin prefix and fails as an unknown command, not as a
  // forbidden one.
  auto cases = std::to_array<Case>({
      {"plugin%3Awindow%7Cset_title", k_local_page, "main", "Command plugin:window|set_title not allowed by ACL"},
      {"plugin%3Aupdater%7Ccheck", k_local_page, "main", "Command plugin:updater|check not allowed by ACL"},
      {"plugin%3A", k_local_page, "main", "Command plugin: not allowed by ACL"},
      {"plugin%3Aevent%7Cemit", k_remote_page, "main", "Command plugin:event|emit not allowed by ACL"},
      {"plugin%3Aevent%7Cemit", "http://app.ostrel.test/", "main", "Command plugin:event|emit not allowed by ACL"},
      {"plugin%3Aevent%7Cemit", k_local_page, "side", "Command plugin:event|emit not allowed by ACL"},
      {"plugin%3Atray%7Cset_title", k_local_page, "main", "plugin tray not found"},
      {"plugin%3Awindow%7Ctitle", k_local_page, "main", "Command title not found"},
      {"greet", k_local_page, "main", "Command greet not found"},
      // The fetch command is never checked, even for a remote page.
      {"plugin%3A__SHELL_CHANNEL__%7Cfetch", k_remote_page, "main", "missing channel id header"},
  });
  for (const auto& c : cases)
    EXPECT_EQ(error_text(send(*host.bridge, post(c.path, "{}", c.origin), c.webview)), c.message) << c.path;
}

TEST(Events, ListenEmitAndUnlistenThroughTheBridge) {
  HostFixture host;
  auto listen =
      send(*host.bridge, post("plugin%3Aevent%7Clisten",
                              R"({"event":"ping","target":{"kind":"WebviewWindow","label":"main"},"handler":41})"));
  ASSERT_EQ(listen.header("Shell-Response"), "ok") << listen.body();
  // The answer is the new listener's id, counted from 0. The page needs it later to unlisten.
  EXPECT_EQ(listen.body(), "0");
  ASSERT_EQ(host.scripts->all().size(), 1u);
  // Besides the answer, listening runs a script in the page that ties the page's handler 41 to
  // listener id 0.
  EXPECT_EQ(host.scripts->all()[0].second, listen_script("ping", 0, {EventTarget::Kind::WebviewWindow, "main"}, 41));

  send(*host.bridge, post("plugin%3Aevent%7Cemit", R"({"event":"ping"})"));
  // An emit without a payload is delivered as null.
  EXPECT_EQ(host.scripts->last(), delivery_script("ping", "null", {0}));
  send(*host.bridge, post("plugin%3Aevent%7Cemit_to",
                          R"({"target":{"kind":"Window","label":"main"},"event":"ping","payload":{"n":1}})"));
  // The listener was registered for WebviewWindow, which a Window target does not match. The web
  // view still gets the script because it listens to "ping", but with an empty list of ids, so no
  // handler is named.
  EXPECT_EQ(host.scripts->last(), delivery_script("ping", R"({"n":1})", {}));
  send(*host.bridge,
       post("plugin%3Aevent%7Cemit_to", R"({"target":{"kind":"AnyLabel","label":"main"},"event":"ping","payload":2})"));
  // AnyLabel compares the label alone, so the same listener is reached here.
  EXPECT_EQ(host.scripts->last(), delivery_script("ping", "2", {0}));

  EXPECT_EQ(send(*host.bridge, post("plugin%3Aevent%7Cunlisten", R"({"event":"ping","eventId":0})")).body(), "null");
  // With its last listener gone the web view gets no script at all, unlike the empty id list
  // above. The count is taken first because last() would still return the older script.
  const auto before = host.scripts->all().size();
  send(*host.bridge, post("plugin%3Aevent%7Cemit", R"({"event":"ping"})"));
  EXPECT_EQ(host.scripts->all().size(), before);  // no web view listens any more

  // Argument errors name the bare command, `listen` or `emit`, without the `plugin:event|` in
  // front of it.
  EXPECT_EQ(error_text(send(*host.bridge, post("plugin%3Aevent%7Clisten",
                                               R"({"event":"has space","target":{"kind":"Any"},"handler":1})"))),
            "invalid args `event` for command `listen`: Event name must include only alphanumeric characters, `-`, "
            "`/`, `:` and `_`.");
  EXPECT_EQ(error_text(send(*host.bridge, post("plugin%3Aevent%7Cemit", R"({"payload":1})"))),
            "invalid args `event` for command `emit`: command emit missing required key event");
}

TEST(Events, ACloseListenerAimedAtTheWindowKeepsItOpen) {
  for (const auto& [target, vetoed] :
       {std::pair{R"({"kind":"Window","label":"main"})", true}, std::pair{R"({"kind":"Any"})", false}}) {
    // A new host for each pass starts the listener ids at 0 again, which the expected delivery
    // below relies on.
    HostFixture host;
    auto registry = host.app.state().manage(std::make_shared<window::Registry>());
    // No real window stands behind the entry. The label is enough for notify() to find it.
    registry->add_window(std::make_shared<window::WindowEntry>(
        window::WindowEntry{.label = "main", .window = nullptr, .box = nullptr, .webviews = {}, .listeners = {}}));
    host.bridge->attach_window("main");
    send(*host.bridge, post("plugin%3Aevent%7Clisten",
                            std::string(R"({"event":"shell://close-requested","handler":3,"target":)") + target + "}"));
    // A true result means that a listener has claimed the close, so the window stays open. The
    // event comes from the registry and reaches the bridge because of attach_window.
    EXPECT_EQ(registry->notify("main", {.kind = window::WindowEventKind::CloseRequested}), vetoed) << target;
    // The page is told of the close request in both passes. The target decides only whether the
    // close is held back.
    EXPECT_EQ(host.scripts->last(), delivery_script("shell://close-requested", "null", {0}));
  }
}

// Builds a request as the page posts it: callback 11 takes a result and 12 an error, so the number
// in the answering script shows which of the two was chosen. `blocked` has three states, and
// nullopt leaves the options out altogether.
json message(const std::string& cmd, json payload, std::optional<bool> blocked, std::string key = k_key) {
  json m{{"cmd", cmd}, {"callback", 11}, {"error", 12}, {"payload", std::move(payload)}, {"__SHELL_INVOKE_KEY__", key}};
  if (blocked) m["options"] = {{"customProtocolIpcBlocked", *blocked}};
  return m;
}

TEST(ScriptMessages, AnswersArriveAsCallbackScripts) {
  // Only these two commands are permitted, which is why plugin:probe|nope is refused by the table
  // and never gets to the plugin.
  HostFixture host(local_table({"plugin:probe|echo", "plugin:probe|bytes"}));
  ASSERT_TRUE(host.app.register_plugin(std::make_shared<ProbePlugin>()));
  struct Case {
    json message;
    std::string script;
  };
  // Leaving the flag out gives the same kind of direct call as setting it to false. Bytes show the
  // difference: two bytes of 7 arrive as an ArrayBuffer when it is false and as the plain array
  // [7,7] when it is true.
  auto cases = std::to_array<Case>({
      // Through a response channel: small values are still direct calls.
      {message("plugin:probe|echo", json::array({1, 2}), std::nullopt),
       "window.__SHELL_INTERNALS__.runCallback(11, [1,2])"},
      {message("plugin:probe|echo", 5, false), "window.__SHELL_INTERNALS__.runCallback(11, 5)"},
      {message("plugin:probe|bytes", {{"n", 2}}, false),
       "window.__SHELL_INTERNALS__.runCallback(11, new Uint8Array([7,7]).buffer)"},
      // The shell's own sender sets the flag: bytes come as a plain array.
      {message("plugin:probe|bytes", {{"n", 2}}, true), "window.__SHELL_INTERNALS__.runCallback(11, [7,7])"},
      {message("plugin:probe|nope", {}, true),
       "window.__SHELL_INTERNALS__.runCallback(12, \"Command plugin:probe|nope not allowed by ACL\")"},
      {message("greet", {}, false), "window.__SHELL_INTERNALS__.runCallback(12, \"Command greet not found\")"},
  });
  for (const auto& c : cases) {
    host.scripts->clear();
    host.bridge->on_script_message("main", c.message.dump(), k_local_page);
    EXPECT_EQ(host.scripts->last(), c.script) << c.message.dump();
  }

  // With the flag set, a large result is never queued.
  host.scripts->clear();
  // Serialized, this is 9004 bytes with brackets and quotes, above the 8192 at which a response
  // channel starts to queue JSON.
  const json big = json::array({std::string(9000, 'q')});
  host.bridge->on_script_message("main", message("plugin:probe|echo", big, true).dump(), k_local_page);
  EXPECT_EQ(host.scripts->last(), callback_script(11, big.dump()));

  host.scripts->clear();
  host.bridge->on_script_message("main", "{broken", k_local_page);
  ASSERT_EQ(host.scripts->all().size(), 1u);
  // Text that cannot be parsed gives no callback id to answer to, so the error goes to the page's
  // console.
  EXPECT_EQ(host.scripts->last(), R"(console.error("invalid JSON: unexpected `b` at line 1, column 2"))");

  host.scripts->clear();
  host.bridge->on_script_message("closed-view", message("plugin:probe|echo", 1, true).dump(), k_local_page);
  // There is no page left to run a script in, so a permitted command from a closed web view leaves
  // no trace here.
  EXPECT_TRUE(host.scripts->all().empty());
}

// A document announces its token with the invoke key; the token goes to the
// document the web view shows now. Nothing of it is answered in the page.
TEST(ScriptMessages, AnnouncementsBindTheirTokenToTheDocumentShownNow) {
  HostFixture host;
  const std::string token = "0123456789abcdef0123456789abcdef";
  // nlohmann::json writes object keys in sorted order, so __SHELL_DOCUMENT__ comes before
  // __SHELL_INVOKE_KEY__, the order in which an announcement is recognised. The reversed message
  // at the end of the test has to be written by hand for the same reason.
  const auto announcement = [&](const std::string& with_token, const std::string& key) {
    return json{{"__SHELL_DOCUMENT__", with_token}, {"__SHELL_INVOKE_KEY__", key}}.dump();
  };
  host.generation->store(4);
  host.bridge->on_script_message("main", announcement(token, k_key), k_local_page);
  using Announced = std::vector<std::tuple<std::string, std::uint64_t, std::string>>;
  // The 4 is the generation stored just before the message came in, and shows which document the
  // token was bound to.
  EXPECT_EQ(*host.announcements, (Announced{{"main", 4, token}}));
  EXPECT_TRUE(host.reports->empty());

  // A wrong key is refused and reported as for a request; a bad token, other
  // fields or another order than the sender's, and a gone web view change
  // nothing either. None gets console.error.
  host.announcements->clear();
  host.bridge->on_script_message("main", announcement(token, "wrong key of 20 char"), k_local_page);
  EXPECT_EQ(*host.reports, std::vector<std::string>{std::string(messages::k_wrong_invoke_key)});
  // In turn: a token that is too short, one with 33 characters instead of 32, a number in place of
  // the token, and a message without a key.
  for (const std::string& bad : {announcement("ABCDEF", k_key), announcement(token + "0", k_key),
                                 std::string(R"({"__SHELL_DOCUMENT__":1,"__SHELL_INVOKE_KEY__":"x"})"),
                                 std::string(R"({"__SHELL_DOCUMENT__":"x")")}) {
    host.bridge->on_script_message("main", bad, k_local_page);
  }
  host.bridge->on_script_message("closed-view", announcement(token, k_key), k_local_page);
  EXPECT_TRUE(host.announcements->empty());
  EXPECT_TRUE(host.scripts->all().empty());
  // In another order it is a request like any other, and a wrong one.
  host.bridge->on_script_message(
      "main", fmt::format(R"({{"__SHELL_INVOKE_KEY__":"{}","__SHELL_DOCUMENT__":"{}"}})", k_key, token), k_local_page);
  EXPECT_TRUE(host.announcements->empty());
  EXPECT_EQ(host.scripts->last(), "console.error(\"missing field `cmd`\")");
}

// The page reloads while a command is still at work: its answer and its
// channel values are for the document that asked, which the evaluator then
// no longer shows, and queued data of that document is neither kept nor
// served to the next one.
TEST(ScriptMessages, LateAnswersAndChannelValuesAreForTheDocumentThatAsked) {
  HostFixture host(local_table({"plugin:held|later", "plugin:held|stream"}));
  auto held = std::make_shared<HeldPlugin>();
  ASSERT_TRUE(host.app.register_plugin(held));
  // The generation is changed before the bridge hears of the new page, so both agree on the
  // current document once on_new_page runs.
  const auto new_page = [&](std::uint64_t generation) {
    host.generation->store(generation);
    host.bridge->on_new_page("main", generation);
  };
  const auto queue = host.app.state().get<ChannelQueue>();

  // The request is made while the first document is shown, so its answer belongs to generation 1
  // even though it is sent later.
  host.bridge->on_script_message("main", message("plugin:held|later", {}, false).dump(), k_local_page);
  new_page(2);
  host.scripts->clear();
  // At 9004 bytes this would normally be queued, which lets the test see that nothing is kept for
  // a document that is gone.
  held->later.respond(app::InvokeJson{json::array({std::string(9000, 'q')}).dump()});
  ASSERT_EQ(host.scripts->all().size(), 1u);
  // The script is still the one that fetches by id, but it is addressed to generation 1 and the
  // data behind it was not stored.
  EXPECT_NE(host.scripts->last().find("'Shell-Channel-Id'"), std::string::npos) << host.scripts->last();
  EXPECT_EQ(host.scripts->generations(), (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(queue->size(), 0u);  // nobody could fetch it
  // The new document asks for id 0, the first id a queue gives out, and must find nothing.
  auto fetch = post("plugin%3A__SHELL_CHANNEL__%7Cfetch", "");
  fetch.headers.emplace_back("Shell-Channel-Id", "0");
  EXPECT_EQ(error_text(send(*host.bridge, fetch)), "data not found");

  // A channel of the second document, by the scheme, sends on after the third
  // document came; data queued before it came is dropped with it.
  const auto streamed = send(*host.bridge, post("plugin%3Aheld%7Cstream", R"({"channel":"__CHANNEL__:5"})"));
  ASSERT_EQ(streamed.header("Shell-Response"), "ok") << streamed.body();
  held->channel->send_json(json::array({std::string(9000, 'r')}).dump());
  // The second document is still the current one here, so its large value is kept until the reload
  // below.
  EXPECT_EQ(queue->size(), 1u);
  new_page(3);
  EXPECT_EQ(queue->size(), 0u);
  host.scripts->clear();
  // The channel outlives its document and goes on sending. Both scripts, this value and the end
  // mark, carry generation 2, the document that opened it, and not the current 3.
  held->channel->send_json("1");
  held->channel.reset();  // the end mark
  EXPECT_EQ(host.scripts->all().size(), 2u);
  EXPECT_EQ(host.scripts->generations(), (std::vector<std::uint64_t>{2, 2}));
}

// Queued channel data goes only to the web view and kind of page it was
// queued for, once.
TEST(ChannelFetch, ServesAQueuedBodyOnlyToItsOwnPage) {
  HostFixture host(local_table({"plugin:probe|echo"}));
  ASSERT_TRUE(host.app.register_plugin(std::make_shared<ProbePlugin>()));
  const json big = json::array({std::string(9000, 'q')});
  host.bridge->on_script_message("main", message("plugin:probe|echo", big, false).dump(), k_local_page);
  // The result is too large for a script, so the page is told to fetch data id 0.
  ASSERT_TRUE(host.scripts->last().find("{ headers: { 'Shell-Channel-Id': '0' } }") != std::string::npos)
      << host.scripts->last();

  // Varies one property at a time: the page's origin, the web view, or the id header, which
  // nullopt leaves out.
  auto fetch = [&](const char* origin, const char* webview, std::optional<std::string> id = "0") {
    auto request = post("plugin%3A__SHELL_CHANNEL__%7Cfetch", "", origin);
    if (id) request.headers.emplace_back("Shell-Channel-Id", *id);
    return send(*host.bridge, std::move(request), webview);
  };
  // These four attempts must not use up the body, since the fetch after them still has to succeed.
  EXPECT_EQ(error_text(fetch(k_local_page, "other")), "data not found");
  EXPECT_EQ(error_text(fetch(k_remote_page, "main")), "data not found");
  EXPECT_EQ(error_text(fetch(k_local_page, "main", std::nullopt)), "missing channel id header");
  // An id that is not a plain decimal number is treated like a missing header.
  EXPECT_EQ(error_text(fetch(k_local_page, "main", "0x0")), "missing channel id header");

  // A leading plus sign is accepted, so "+0" names the same data as "0".
  auto served = fetch(k_local_page, "main", "+0");
  EXPECT_EQ(served.header("Shell-Response"), "ok");
  EXPECT_EQ(served.header("Content-Type"), "application/json");
  EXPECT_EQ(served.body(), big.dump());
  // The successful fetch removed the body, so the same page cannot have it twice.
  EXPECT_EQ(error_text(fetch(k_local_page, "main")), "data not found");
}

// A page channel a handler makes keeps its data for the kind of page that
// sent the request, as the dispatcher classified it.
TEST(ChannelFetch, APageChannelsDataIsForTheKindOfPageThatAsked) {
  HostFixture host(local_table({"plugin:held|stream"}));
  auto held = std::make_shared<HeldPlugin>();
  ASSERT_TRUE(host.app.register_plugin(held));
  const auto streamed =
      send(*host.bridge, post("plugin%3Aheld%7Cstream", R"({"channel":"__CHANNEL__:5"})", k_local_page));
  ASSERT_EQ(streamed.header("Shell-Response"), "ok") << streamed.body();
  held->channel->send_json(json::array({std::string(9000, 'r')}).dump());
  ASSERT_EQ(host.app.state().get<ChannelQueue>()->size(), 1u);

  auto fetch = [&](const char* origin) {
    auto request = post("plugin%3A__SHELL_CHANNEL__%7Cfetch", "", origin);
    request.headers.emplace_back("Shell-Channel-Id", "0");
    return send(*host.bridge, std::move(request));
  };
  // The remote page has to ask first: a refused fetch leaves the body in place, while the local
  // one takes it out.
  EXPECT_EQ(error_text(fetch(k_remote_page)), "data not found");
  EXPECT_EQ(fetch(k_local_page).header("Shell-Response"), "ok");
}

TEST(ChannelFetch, RawBodiesComeBackAsAnOctetStream) {
  HostFixture host(local_table({"plugin:probe|bytes"}));
  ASSERT_TRUE(host.app.register_plugin(std::make_shared<ProbePlugin>()));
  // 1024 bytes is the smallest size that is queued, so this result has to be fetched.
  host.bridge->on_script_message("main", message("plugin:probe|bytes", {{"n", 1024}}, false).dump(), k_local_page);
  auto request = post("plugin%3A__SHELL_CHANNEL__%7Cfetch", "");
  // Written in lower case here, unlike in the other tests, because header names are matched
  // without regard to case.
  request.headers.emplace_back("shell-channel-id", "0");
  auto served = send(*host.bridge, std::move(request));
  EXPECT_EQ(served.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(served.answer.body, app::RawBytes(1024, 7));
}

}  // namespace
}  // namespace ostrel::bridge

namespace ostrel::bridge {
namespace {

// The empty body makes the plugin throw on the missing "n" before it has used its responder. The
// dispatcher turns the exception into an error answer that contains its text, so the page's
// request does not stay open.
TEST(Dispatch, AHandlerThatThrowsStillAnswersItsRequest) {
  testing::HostFixture host(testing::local_table({"plugin:probe|bytes"}));
  ASSERT_TRUE(host.app.register_plugin(std::make_shared<ProbePlugin>()));
  const auto text = error_text(testing::send(*host.bridge, testing::post("plugin%3Aprobe%7Cbytes", "{}")));
  EXPECT_NE(text.find("key 'n' not found"), std::string::npos) << text;
}

}  // namespace
}  // namespace ostrel::bridge
