// The checked reading of large JSON bodies against the general one, and the
// byte array writer against the JSON writer.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../../fuzz/support/json_body_agreement.hpp"
#include "bridge/answers.hpp"
#include "bridge/ipc_request.hpp"
#include "core/json_scan.hpp"

namespace ostrel::bridge {
namespace {

// Runs one table of JSON texts through parse_json_body and compares what the checked reading takes
// with what the general reading makes of the same text. A row says whether the check keeps the
// text itself, as app::JsonMembers, and whether that text, sent as an emit payload, is later
// handed out from the request's own buffer. A limit of 0 brings even a one-byte text before the
// check, while the default limit and SIZE_MAX show where the two readings part. The last two tests
// take byte arrays on their own, once read from text and once written to it.
std::string nested(std::size_t depth, char open, char close, std::string_view inner = "1") {
  std::string text;
  // An object needs a key before its value, so a brace brings one along and a bracket stands
  // alone: depth 2 gives {"k":{"k":1}} or [[1]].
  for (std::size_t i = 0; i < depth; ++i) text += open == '{' ? std::string("{\"k\":") : std::string(1, open);
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

struct Case {
  const char* name;
  std::string text;
  bool vouched;   // the check takes the text itself
  bool verbatim;  // as an emit payload it is passed on as it came
};

const std::vector<Case>& cases() {
  // A 1 with 299 zeros is 10^299 and fits a double, which ends near 1.8 × 10^308; with 399 zeros
  // it does not, so that row is refused. The NUL row passes its length of 4, because a string
  // built from the bare literal would stop at the NUL and leave the valid text [1].
  static const std::vector<Case> k_table = {
      {"plain string", R"("text")", true, true},
      {"escapes", R"("\" \\ \/ \b \f \n \r \t \u0000 \u00e9 \u2028")", true, true},
      {"surrogate pair", R"("\ud83d\ude00 \uD83D\uDE00")", true, true},
      {"lone high surrogate", R"("\ud83d")", false, false},
      {"high surrogate then a letter", R"("\ud83dx")", false, false},
      {"high surrogate then no low one", R"("\ud83d\u0041")", false, false},
      {"lone low surrogate", R"("\ude00")", false, false},
      {"short unicode escape", R"("\u12")", false, false},
      {"bad hex digit", R"("\u12G4")", false, false},
      {"unknown escape", R"("\x")", false, false},
      {"control character", "\"a\x01\"", false, false},
      {"raw UTF-8", "\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"", true, true},
      {"overlong two bytes", "\"\xc0\x80\"", false, false},
      {"overlong three bytes", "\"\xe0\x80\x80\"", false, false},
      {"encoded surrogate", "\"\xed\xa0\x80\"", false, false},
      {"above U+10FFFF", "\"\xf4\x90\x80\x80\"", false, false},
      {"byte F5", "\"\xf5\x80\x80\x80\"", false, false},
      {"lone continuation byte", "\"\x80\"", false, false},
      {"cut sequence", "\"\xe2\x82\"", false, false},
      {"cut sequence at the end", "\"\xe2\x82", false, false},
      {"invalid UTF-8 outside strings", "\xff", false, false},
      {"unterminated string", R"("abc)", false, false},
      {"zero", "0", true, true},
      {"minus zero", "-0", true, false},
      {"minus zero in an array", "[1,-0]", true, false},
      {"minus zero float", "-0.0", true, true},
      {"largest unsigned", "18446744073709551615", true, true},
      {"beyond unsigned", "18446744073709551616", true, true},
      {"below signed", "-9223372036854775809", true, true},
      {"300 digits", "1" + std::string(299, '0'), true, true},
      {"400 digits overflow", "1" + std::string(399, '0'), false, false},
      {"largest double", "1.7976931348623157e308", true, true},
      {"double overflow", "1e309", false, false},
      {"negative double overflow", "-1e309", false, false},
      {"underflow", "1e-400", true, true},
      {"exponent forms", "[0.1e1,1E+2,2e-2,-3.5]", true, true},
      {"leading zero", "01", false, false},
      {"dot without digits", "1.", false, false},
      {"dot first", ".5", false, false},
      {"plus sign", "+1", false, false},
      {"exponent without digits", "1e", false, false},
      {"minus alone", "-", false, false},
      {"literals", "[true,false,null]", true, true},
      {"byte array", "[0,9,10,99,100,255]", true, true},
      {"byte array with whitespace", " [ 0 ,\n1\t, 2 ] ", true, true},
      {"empty array", "[]", true, true},
      {"byte array with 256", "[1,256]", true, true},
      {"byte array with minus zero", "[-0,1]", true, false},
      {"byte array with a fraction", "[1.0,2]", true, true},
      {"byte array with an exponent", "[1e2]", true, true},
      {"byte array nested", "[[1],2]", true, true},
      {"cut literal", "tru", false, false},
      {"literal with more", "nulls", false, false},
      {"sorted keys", R"({"a":1,"b":{"c":[],"d":{}}})", true, true},
      {"unsorted keys", R"({"b":1,"a":2})", true, false},
      {"unsorted nested keys", R"([{"z":1,"y":2}])", true, false},
      {"repeated key", R"({"a":1,"a":2})", true, false},
      {"escaped key", R"({"\u0061":1})", false, false},
      {"escaped nested key", R"([{"\u0061":1}])", true, false},
      {"keys by bytes", "{\"z\":1,\"\xc3\xa9\":2}", true, true},
      {"keys not by bytes", "{\"\xc3\xa9\":1,\"z\":2}", true, false},
      {"whitespace", " \t\n\r[ 1 , { \"a\" : 2 } ]\r\n\t ", true, true},
      {"byte order mark", "\xef\xbb\xbf{\"a\":1}", true, true},
      {"cut byte order mark", "\xef\xbb{}", false, false},
      {"trailing value", "1 2", false, false},
      {"trailing comma", "[1,]", false, false},
      {"missing value", R"({"a"})", false, false},
      {"missing comma", "[1 2]", false, false},
      {"comma only", "{,}", false, false},
      {"NUL outside strings", std::string("[1]\0", 4), false, false},
      {"arrays at the limit", nested(128, '[', ']'), true, true},
      {"arrays over the limit", nested(129, '[', ']'), false, false},
      {"objects at the limit", nested(128, '{', '}'), true, true},
      {"objects over the limit, invalid further on", nested(129, '{', '}', "1,"), false, false},
      {"invalid before the nesting gets too deep", "[x" + nested(200, '[', ']'), false, false},
  };
  return k_table;
}

// Compares addresses, not contents, so an equal copy elsewhere gives false. The body must be the
// one that owns the buffer now, and it must hold JsonMembers, or std::get throws. Only the start
// of the view is checked.
bool points_into(std::string_view text, const app::InvokeBody& body) {
  const auto& members = std::get<app::JsonMembers>(body);
  const auto* begin = reinterpret_cast<const char*>(members.text->data());
  return text.data() >= begin && text.data() < begin + members.text->size();
}

// The value's own text: without a byte order mark and surrounding whitespace.
std::string_view trimmed(std::string_view text) {
  if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
  // For text that is nothing but whitespace the search gives npos; the minimum with the size keeps
  // remove_prefix within the view.
  text.remove_prefix(std::min(text.size(), text.find_first_not_of(" \t\n\r")));
  // If nothing is left, the search gives npos, and npos + 1 wraps to 0, which yields an empty
  // view. Whitespace inside the value stays, as in [ 0 , 2 ].
  return text.substr(0, text.find_last_not_of(" \t\n\r") + 1);
}

// Copies by the view's length, so a NUL inside a row's text reaches the parser like any other
// byte.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(CheckedJsonBody, AgreesWithTheReaderOnEveryValue) {
  for (const auto& c : cases()) {
    const std::string payload = R"({"event":"e","payload":)" + c.text + "}";
    // Each text is compared twice, as a whole body and as the value of a member, since a row may
    // be judged differently once something stands before and after it.
    for (const auto& text : {c.text, payload}) {
      const auto disagreement = fuzz::json_body_disagreement(text);
      EXPECT_FALSE(disagreement) << c.name << ": " << disagreement.value_or("");
    }
    // The check really takes the values it vouches for (not every value
    // falling back to the general reading).
    auto alone = parse_json_body(bytes_of(c.text), 0);
    // A refused text and one that came back as a parsed value both count as not vouched for; the
    // comparison above has already looked at whether the two readings agree.
    EXPECT_EQ(alone && std::holds_alternative<app::JsonMembers>(*alone), c.vouched) << c.name;
  }
}

TEST(CheckedJsonBody, PassesOnAPayloadAsItCameOnlyWhenThePageGetsTheSameValue) {
  for (const auto& c : cases()) {
    const std::string text = R"({"event":"e","payload":)" + c.text + "}";
    auto body = parse_json_body(bytes_of(text), 0);
    // Rows that are refused or parsed here have no text that could be passed on, so they are left
    // out.
    if (!body || !std::holds_alternative<app::JsonMembers>(*body)) continue;
    // The body moves into the request, so the address check further down has to use request.body;
    // the local one no longer owns the text.
    const auto request = fuzz::request_with_body(std::move(*body));
    // Declared outside the call because the payload comes back as a view, and what it refers to
    // has to live until the comparisons are done.
    std::string written;
    auto payload = Args(request).json_text("payload", written);
    // Two layers have to be set, the outer result and the payload inside it, before the double
    // dereference below is valid.
    ASSERT_TRUE(payload && *payload) << c.name;
    // For [1,-0] the view must lie outside the body even though the check took the text; for
    // [1.0,2] it must lie inside.
    EXPECT_EQ(points_into(**payload, request.body), c.verbatim) << c.name;
    if (c.verbatim) {
      // The address only shows where the view starts. Comparing the text also fixes its end, so
      // neither the closing brace nor outer whitespace may come along.
      EXPECT_EQ(**payload, trimmed(c.text)) << c.name;
    }
  }
}

TEST(CheckedJsonBody, LargeBodiesAreCheckedAndSmallOnesParsed) {
  const std::string small = R"({"event":"e","payload":"x"})";
  // The string value alone is k_checked_body_bytes long, so the body is over the limit by its 26
  // other bytes, whichever way the limit itself is counted.
  const std::string large = R"({"event":"e","payload":")" + std::string(k_checked_body_bytes, 'x') + "\"}";
  auto parsed = parse_json_body(bytes_of(small));
  auto checked = parse_json_body(bytes_of(large));
  ASSERT_TRUE(parsed && checked);
  EXPECT_TRUE(std::holds_alternative<nlohmann::json>(*parsed));
  EXPECT_TRUE(std::holds_alternative<app::JsonMembers>(*checked));
  // A large body the check cannot vouch for still gets the reader's message.
  const std::string broken = large.substr(0, large.size() - 1);
  // Only the closing brace is gone, so the text is still 25 bytes over the limit and goes to the
  // check first.
  auto refused = parse_json_body(bytes_of(broken));
  ASSERT_FALSE(refused);
  // With SIZE_MAX as the limit the same text goes to the general reader directly, which supplies
  // the message to compare with.
  EXPECT_EQ(refused.error().message, parse_json_body(bytes_of(broken), SIZE_MAX).error().message);
  // The column is left open because it moves with k_checked_body_bytes.
  EXPECT_TRUE(refused.error().message.starts_with("invalid JSON: unexpected end of the text at line 1, column "))
      << refused.error().message;
}

// Only plain decimal integers from 0 to 255 are read straight from the
// text; everything else is left to the reader, whose messages the page gets.
TEST(ByteArrayReader, ReadsPlainBytesAndLeavesEverythingElseToTheReader) {
  using Bytes = std::vector<std::uint8_t>;
  // An empty array and a refusal are different answers: [] gives a set optional with no bytes,
  // nullopt means the text was not taken. [2555] starts with the valid number 255, so a reader
  // that stopped after three digits would get it wrong; [1]] and [1] x do the same for text after
  // the closing bracket.
  const std::vector<std::pair<std::string, std::optional<Bytes>>> cases = {
      {"[]", Bytes{}},
      {" [ ] ", Bytes{}},
      {"[0]", Bytes{0}},
      {"[0,9,10,99,100,199,200,249,250,255]", Bytes{0, 9, 10, 99, 100, 199, 200, 249, 250, 255}},
      {"\t[ 1 ,\r\n2 ]\n", Bytes{1, 2}},
      {"[256]", std::nullopt},
      {"[1000]", std::nullopt},
      {"[2555]", std::nullopt},
      {"[00]", std::nullopt},
      {"[01]", std::nullopt},
      {"[-0]", std::nullopt},
      {"[-1]", std::nullopt},
      {"[+1]", std::nullopt},
      {"[1.0]", std::nullopt},
      {"[1e1]", std::nullopt},
      {"[1E1]", std::nullopt},
      {"[null]", std::nullopt},
      {"[\"1\"]", std::nullopt},
      {"[[1]]", std::nullopt},
      {"[1,]", std::nullopt},
      {"[,1]", std::nullopt},
      {"[1 2]", std::nullopt},
      {"[1", std::nullopt},
      {"[1]]", std::nullopt},
      {"[1] x", std::nullopt},
      {"1", std::nullopt},
      {"{}", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(json_scan::byte_array(text), expected) << text;
}

TEST(ByteArrayWriter, WritesWhatTheJsonWriterWrites) {
  std::vector<std::uint8_t> every;
  every.reserve(256);
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int i = 0; i < 256; ++i) every.push_back(static_cast<std::uint8_t>(i));
  std::vector<std::uint8_t> long_run(5000);
  // 7919 is odd, so any 256 neighbouring entries hold each byte value once. 7919 % 256 is 239, so
  // the run starts 0, 239, 222 and mixes numbers of one, two and three digits.
  for (std::size_t i = 0; i < long_run.size(); ++i) long_run[i] = static_cast<std::uint8_t>((i * 7919) % 256);
  // The single values sit on both sides of each change in digit count, 9 and 10, 99 and 100, and
  // at both ends of the range.
  const std::vector<std::vector<std::uint8_t>> values = {{}, {0}, {9}, {10}, {99}, {100}, {255}, every, long_run};
  // nlohmann::json turns a vector of bytes into an array of numbers, not into its binary type, so
  // dump gives the plain list to match. Only the length is printed on failure, since the longest
  // value has 5000 entries.
  for (const auto& bytes : values) EXPECT_EQ(json_byte_array(bytes), nlohmann::json(bytes).dump()) << bytes.size();
}

}  // namespace
}  // namespace ostrel::bridge
