// What a development build writes on standard error for a console message,
// and its page for a development server that cannot be reached.
#include "window/development.hpp"

#include <gtest/gtest.h>

#include <array>

namespace ostrel::window {
namespace {

TEST(ConsoleLine, LevelSourceAndTextOnOneLine) {
  const auto cases = std::to_array<std::pair<const char*, const char*>>({
      {R"({"level":"error","source":"http://127.0.0.1:3000/app.js:12:9","text":"boom"})",
       "console.error http://127.0.0.1:3000/app.js:12:9: boom\n"},
      {R"({"level":"log","source":"","text":"no source"})", "console.log: no source\n"},
      {R"({"level":"warn","text":"two\nlines"})", "console.warn: two\n  lines\n"},
      // The page cannot move the terminal's cursor or colour it.
      {R"({"level":"info","source":"x\u001b[2J","text":"a\u001b[31mred\tb\r\u007f"})",
       "console.info x\\x1b[2J: a\\x1b[31mred\tb\\x0d\\x7f\n"},
      // Not a record from the console script: nothing is written.
      {"not json", ""},
      {"[1]", ""},
      {R"({"source":"s","text":"no level"})", ""},
      {R"({"level":5,"text":"level not text"})", ""},
  });
  for (const auto& [message, line] : cases) EXPECT_EQ(console_line(message), line) << message;
}

TEST(UnreachablePage, NamesTheAddressEscapedAndRetriesIt) {
  const std::string html = unreachable_page_html("http://127.0.0.1:3000/?a=1&b=\"<x>", "Could not connect: refused");
  EXPECT_NE(html.find("data-uri=\"http://127.0.0.1:3000/?a=1&amp;b=&quot;&lt;x&gt;\""), std::string::npos) << html;
  EXPECT_EQ(html.find("<x>"), std::string::npos);
  EXPECT_NE(html.find("Could not connect: refused."), std::string::npos);
  EXPECT_NE(html.find("location.replace(uri)"), std::string::npos);
}

}  // namespace
}  // namespace ostrel::window
