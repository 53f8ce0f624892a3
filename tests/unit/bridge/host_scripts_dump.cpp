// Prints the scripts the host evaluates in a page, for the page-level test
// host_scripts_test.mjs, as one JSON object.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bridge/answers.hpp"
#include "bridge/channel.hpp"
#include "bridge/events.hpp"
#include "window/document_scripts.hpp"

using namespace ostrel::bridge;

// An exception ends the tool through std::terminate, which prints it.
int main() {  // NOLINT(bugprone-exception-escape)
  nlohmann::json out;
  out["listenWindow"] = listen_script("ping", 5, {EventTarget::Kind::Window, "main"}, 41);
  out["listenAny"] = listen_script("ping", 6, {EventTarget::Kind::Any, ""}, 42);
  out["deliver"] = delivery_script("ping", R"({"n":1})", {5, 6});

  // An object past the JSON.parse threshold, with the characters the literal
  // must escape.
  nlohmann::json big = {{"quote", "it's"}, {"slash", "a\\b"}, {"line", "x\ny"}, {"pad", std::string(11000, 'p')}};
  out["bigValue"] = big;
  out["bigCallback"] = callback_script(43, big.dump());

  std::vector<std::string> scripts;
  auto queue = std::make_shared<ChannelQueue>();
  ChannelSink sink{[&](const PageRef&, std::string s) { scripts.push_back(std::move(s)); }, queue,
                   ChannelOwner{"main", ostrel::permissions::OriginClass::Kind::Local}};
  Channel(Channel::Kind::Response, 44, sink).send_json(nlohmann::json::array({std::string(9000, 'q')}).dump());
  Channel(Channel::Kind::Response, 46, sink).send_bytes({1, 2, 255});
  {
    Channel page(Channel::Kind::Page, 45, sink);
    page.send_json("1");
  }
  out["channelScripts"] = scripts;

  // A payload with an own "__proto__" member, as each road writes it: a
  // small event, one passed on as the page wrote it (white space and all), a
  // small and a long callback argument, a page channel value and a queued
  // response channel value.
  const std::string proto = R"({"__proto__":{"isAdmin":true},"b":1})";
  const std::string pad(11000, 'p');
  const std::string long_proto = R"({"__proto__":{"isAdmin":true},"b":1,"pad":")" + pad + "\"}";
  scripts.clear();
  Channel(Channel::Kind::Page, 47, sink).send_json(proto);
  Channel(Channel::Kind::Response, 48, sink).send_json(R"([)" + long_proto + "]");
  out["proto"] = {
      {"text", proto},
      {"longText", long_proto},
      {"deliver", delivery_script("ping", proto, {5})},
      {"deliverAsWritten", delivery_script("ping", "{\n  \"__proto__\": {\"isAdmin\": true},\r\n  \"b\": 1\n}", {5})},
      {"callback", callback_script(43, proto)},
      {"longCallback", callback_script(43, long_proto)},
      {"pageChannel", scripts.at(0)},
      {"queued", scripts.at(2)},
  };
  // The check the web view puts around each of these, for a token of zeros.
  out["guard"] = ostrel::window::guarded_script(std::string(32, '0'), "SCRIPT");
  const std::string text = out.dump();
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
