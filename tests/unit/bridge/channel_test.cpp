/*
 * Sends values through channels and checks which way they take to the page. A small value is
 * written straight into a callback script, while a large one is put in the ChannelQueue and the
 * script fetches it by data id. A Recorder takes the place of the page and keeps the scripts in
 * order, and the tests then take the queued body as the same owner the sink was given. Response
 * channels pass the bare value on, and page channels add an index and finish with an end mark.
 */
#include "bridge/channel.hpp"

#include <gtest/gtest.h>

#include "bridge/answers.hpp"

namespace ostrel::bridge {
namespace {

struct Recorder {
  std::vector<std::string> scripts;
  // The sink keeps a pointer to this Recorder, and a page channel still sends its end mark when it
  // is destroyed. The Recorder therefore has to be declared before the channel, so that it is
  // destroyed after it.
  ChannelSink sink(std::shared_ptr<ChannelQueue> queue) {
    return ChannelSink{[this](const PageRef&, std::string s) { scripts.push_back(std::move(s)); }, std::move(queue),
                       ChannelOwner{"main", permissions::OriginClass::Kind::Local}};
  }
};

// The two quotes count towards the size, so 8192 gives 8190 letters. A size below 2 would wrap
// around in the subtraction.
std::string json_of_size(std::size_t size) {
  // A JSON string literal of exactly `size` bytes.
  return "\"" + std::string(size - 2, 'a') + "\"";
}

// Stops right after the quote that opens the data id, so that the tests can append the id and the
// rest of the call.
constexpr const char* k_fetch_prefix =
    "window.__SHELL_INTERNALS__.invoke('plugin:__SHELL_CHANNEL__|fetch', null, { headers: { 'Shell-Channel-Id': '";

TEST(Channels, JsonBelow8192BytesIsEvaluatedAndFromThereOnQueued) {
  auto queue = std::make_shared<ChannelQueue>();
  Recorder recorder;
  Channel channel(Channel::Kind::Response, 7, recorder.sink(queue));
  channel.send_json(json_of_size(8191));
  channel.send_json(json_of_size(8192));
  ASSERT_EQ(recorder.scripts.size(), 2u);
  EXPECT_EQ(recorder.scripts[0], "window.__SHELL_INTERNALS__.runCallback(7, " + json_of_size(8191) + ")");
  EXPECT_EQ(recorder.scripts[1], std::string(k_fetch_prefix) +
                                     "0' } }).then((response) => window.__SHELL_INTERNALS__.runCallback(7, response))"
                                     ".catch(console.error)");
  // Only the second value was stored. It got data id 0, because a value sent directly uses up no
  // id.
  EXPECT_EQ(queue->size(), 1u);
  auto body = queue->take(0, {"main", permissions::OriginClass::Kind::Local});
  ASSERT_TRUE(body);
  EXPECT_EQ(std::get<app::InvokeJson>(*body).text, json_of_size(8192));
}

// The limit counts the raw bytes and not the script they become: 1023 ones already take 2047
// characters as an array text, yet they are sent directly.
TEST(Channels, BytesBelow1024AreEvaluatedAsAnArrayBufferAndFromThereOnQueued) {
  auto queue = std::make_shared<ChannelQueue>();
  Recorder recorder;
  Channel channel(Channel::Kind::Response, 3, recorder.sink(queue));
  channel.send_bytes(app::RawBytes(1023, 1));
  channel.send_bytes(app::RawBytes(1024, 2));
  ASSERT_EQ(recorder.scripts.size(), 2u);
  EXPECT_EQ(recorder.scripts[0], "window.__SHELL_INTERNALS__.runCallback(3, new Uint8Array(" +
                                     json_byte_array(app::RawBytes(1023, 1)) + ").buffer)");
  EXPECT_TRUE(recorder.scripts[1].starts_with(std::string(k_fetch_prefix) + "0' } })")) << recorder.scripts[1];
  auto body = queue->take(0, {"main", permissions::OriginClass::Kind::Local});
  ASSERT_TRUE(body);
  EXPECT_EQ(std::get<app::InvokeBytes>(*body).bytes, app::RawBytes(1024, 2));
}

TEST(Channels, PageChannelIndexesItsValuesAndEndsWithTheCount) {
  auto queue = std::make_shared<ChannelQueue>();
  Recorder recorder;
  {
    Channel channel(Channel::Kind::Page, 9, recorder.sink(queue));
    Channel copy = channel;  // copies share the channel; the end comes once
    channel.send_json("1");
    // The copy goes on with the shared count, so this value gets index 1 and not 0.
    copy.send_bytes({5, 6});
    channel.send_json(json_of_size(9000));
    // Gives up this handle alone. The end mark waits for the last holder, which is `copy` at the
    // end of the block.
    channel.drop();
    EXPECT_EQ(recorder.scripts.size(), 3u);  // the copy still holds it open
  }
  ASSERT_EQ(recorder.scripts.size(), 4u);
  EXPECT_EQ(recorder.scripts[0], "window.__SHELL_INTERNALS__.runCallback(9, { message: 1, index: 0 })");
  EXPECT_EQ(recorder.scripts[1],
            "window.__SHELL_INTERNALS__.runCallback(9, { message: new Uint8Array([5,6]).buffer, index: 1 })");
  // The index and the data id are counted apart: this is the channel's third value, index 2, but
  // the first one queued, id 0.
  EXPECT_EQ(recorder.scripts[2], std::string(k_fetch_prefix) +
                                     "0' } }).then((response) => window.__SHELL_INTERNALS__.runCallback(9, { message: "
                                     "response, index: 2 })).catch(console.error)");
  // The end mark's index is the number of values sent, so the page can tell whether some are still
  // on their way.
  EXPECT_EQ(recorder.scripts[3], "window.__SHELL_INTERNALS__.runCallback(9, { end: true, index: 3 })");
}

TEST(ChannelQueue, DataIdsCountFromZeroAndABodyIsServedOnceToItsOwnPageOnly) {
  ChannelQueue queue;
  const ChannelOwner owner{"main", permissions::OriginClass::Kind::Local};
  EXPECT_EQ(queue.push(owner, app::InvokeJson{"[1]"}), 0u);
  EXPECT_EQ(queue.push(owner, app::InvokeJson{"[2]"}), 1u);
  // Another web view, or a remote page in the same one, finds nothing and
  // leaves the body where it is.
  EXPECT_FALSE(queue.take(0, {"other", permissions::OriginClass::Kind::Local}));
  EXPECT_FALSE(queue.take(0, {"main", permissions::OriginClass::Kind::Remote}));
  auto body = queue.take(0, owner);
  ASSERT_TRUE(body);
  EXPECT_EQ(std::get<app::InvokeJson>(*body).text, "[1]");
  EXPECT_FALSE(queue.take(0, owner));
  // Taking id 0 left the second body, id 1, in the queue.
  EXPECT_EQ(queue.size(), 1u);
}

TEST(ChannelArguments, AcceptOnlyThePrefixedCallbackId) {
  EXPECT_EQ(ArgReader<ChannelId>::read("__CHANNEL__:42")->id, 42u);
  EXPECT_EQ(ArgReader<ChannelId>::read("__CHANNEL__:+42")->id, 42u);
  for (const nlohmann::json& bad : {nlohmann::json("__CHANNEL__:"), nlohmann::json("__CHANNEL__:x"),
                                    nlohmann::json("CHANNEL:1"), nlohmann::json(5)}) {
    auto read = ArgReader<ChannelId>::read(bad);
    ASSERT_FALSE(read) << bad.dump();
    // A string is shown in the message without its JSON quotes, and another value as its JSON
    // text, so the number appears as `5`.
    const std::string shown = bad.is_string() ? bad.get<std::string>() : bad.dump();
    EXPECT_EQ(read.error().message,
              "invalid channel value `" + shown + "`, expected a string in the `__CHANNEL__:ID` format");
  }
}

}  // namespace
}  // namespace ostrel::bridge
