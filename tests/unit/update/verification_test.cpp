// Base64, minisign key and signature parsing, and verification against
// signatures made by the real minisign tool (fixtures and fresh ones).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "release_kit.hpp"
#include "update/minisign.hpp"

namespace {

using namespace ostrel;
using namespace ostrel::update;
namespace fs = std::filesystem;

// OSTREL_FIXTURES_DIR has to come from the build as a string literal; the tests read each fixture
// from the "update" directory below it.
const fs::path k_fixtures = fs::path(OSTREL_FIXTURES_DIR) / "update";

std::string fixture(const char* name) { return test::read_file(k_fixtures / name); }

// Converts char by char, so a byte such as 0xff arrives as 255 even where char is signed.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, DecodesCanonicalText) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  // Inputs of 0, 1, 2 and 3 bytes cover each padding form. The last case reaches both
  // non-alphanumeric characters: 0xfb 0xff splits into 62, 63 and 60, which are '+', '/' and '8'.
  for (const auto& c :
       std::vector<Case>{{"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"+/8=", "\xfb\xff"}}) {
    auto decoded = base64::decode(c.text);
    ASSERT_TRUE(decoded) << c.text;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.bytes) << c.text;
    // Encoding has to give back the very text that was decoded, so each value has one spelling.
    EXPECT_EQ(base64::encode(c.bytes), c.text);
  }
}

TEST(Base64, RejectsAnythingNotCanonical) {
  // Each text here would decode under some lenient reader. In "Zh==" the 'h' is 33, binary 100001,
  // and only its top two bits belong to the byte: dropping the rest would give "f", the same as
  // "Zg==".
  for (const char* text : {"Zg",        // padding missing
                           "Zg=",       // padding short
                           "Zh==",      // non-zero trailing bits
                           "Zm9v\n",    // white space
                           " Zm9v",     // white space
                           "Zm-v",      // URL-safe alphabet
                           "Zm_v",      // URL-safe alphabet
                           "Z===",      // too much padding
                           "Zg==Zg==",  // padding in the middle
                           "Zm9v!",
                           "\xa7\x87\x89\xc3",  // bytes above 0x7f (libsodium takes them)
                           "Zm9\x80", "\xffZg=="}) {
    EXPECT_FALSE(base64::decode(text)) << text;
  }
}

TEST(MinisignParse, ReadsTheFixtureKeyAndSignature) {
  auto key = minisign::parse_public_key(fixture("key.pub"));
  // ASSERT leaves the test here on failure; the lines below dereference the key.
  ASSERT_TRUE(key) << key.error().message;
  // The comment line minisign writes names the key identifier.
  EXPECT_NE(fixture("key.pub").find(minisign::key_id_text(key->key_id)), std::string::npos);

  auto sig = minisign::parse_signature(fixture("artifact.bin.minisig"));
  ASSERT_TRUE(sig) << sig.error().message;
  EXPECT_TRUE(sig->prehashed);
  EXPECT_EQ(sig->key_id, key->key_id);
  // The tab inside the comment belongs to the signed text.
  EXPECT_EQ(sig->trusted_comment, "timestamp:1700000000\tfile:artifact.bin");

  auto legacy = minisign::parse_signature(fixture("artifact.bin.legacy.minisig"));
  ASSERT_TRUE(legacy);
  EXPECT_FALSE(legacy->prehashed);
}

TEST(MinisignParse, AcceptsCarriageReturnLineEnds) {
  std::string text = fixture("artifact.bin.minisig");
  std::string crlf;
  // Turns each "\n" into "\r\n" and copies the rest. The parser has to drop the '\r', or it would
  // end up in the trusted comment compared below.
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  auto sig = minisign::parse_signature(crlf);
  ASSERT_TRUE(sig) << sig.error().message;
  EXPECT_EQ(sig->trusted_comment, "timestamp:1700000000\tfile:artifact.bin");
}

TEST(MinisignParse, RejectsMalformedFiles) {
  const std::string sig = fixture("artifact.bin.minisig");
  // Returns line n, counted from 0, without its line end. The text must hold at least n line ends:
  // past the last one find gives npos, and adding 1 wraps round to the first line.
  const auto line = [&sig](int n) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) start = sig.find('\n', start) + 1;
    return sig.substr(start, sig.find('\n', start) - start);
  };
  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> signatures{
      {"one line only", line(0) + "\n"},
      {"no global signature", line(0) + "\n" + line(1) + "\n" + line(2) + "\n"},
      {"trusted comment prefix missing", line(0) + "\n" + line(1) + "\ncomment: x\n" + line(3) + "\n"},
      {"signature line not base64", line(0) + "\n" + "RUR$$$\n" + line(2) + "\n" + line(3)},
      {"signature line too short",
       line(0) + "\n" + base64::encode(std::string("ED1234567")) + "\n" + line(2) + "\n" + line(3)},
      {"unknown algorithm", line(0) + "\n" + base64::encode(std::string(74, 'x')) + "\n" + line(2) + "\n" + line(3)},
      {"global signature too short",
       line(0) + "\n" + line(1) + "\n" + line(2) + "\n" + base64::encode(std::string("abc"))},
  };
  for (const auto& c : signatures) EXPECT_FALSE(minisign::parse_signature(c.text)) << c.name;

  const std::string key = fixture("key.pub");
  const std::string key_comment = key.substr(0, key.find('\n'));
  // A public key holds 2 + 8 + 32 = 42 bytes. "ED" with 40 more has that length but the algorithm
  // of a prehashed signature; "Ed" with 39 more is one byte short.
  const std::vector<Case> keys{
      {"comment only", key_comment + "\n"},
      {"wrong algorithm", key_comment + "\n" + base64::encode(std::string("ED") + std::string(40, 'k'))},
      {"wrong length", key_comment + "\n" + base64::encode(std::string("Ed") + std::string(39, 'k'))},
  };
  for (const auto& c : keys) EXPECT_FALSE(minisign::parse_public_key(c.text)) << c.name;
}

TEST(MinisignDecode, TellsBase64AndUtf8FailuresApart) {
  const std::string good_sig = base64::encode(fixture("artifact.bin.minisig"));

  // Decoding goes through base64, then UTF-8, then the minisign format, and each step reports a
  // kind of its own. This text already fails at the first.
  auto not_base64 = minisign::decode_signature("not base64!");
  ASSERT_FALSE(not_base64);
  EXPECT_EQ(not_base64.error().kind, Failure::BadBase64);

  // The base64 is valid here, but 0xe9 opens a three-byte UTF-8 sequence and 't' cannot continue
  // one.
  const std::string latin1 = base64::encode(std::string("untrusted comment: \xe9t\xe9\n"));
  auto not_utf8 = minisign::decode_signature(latin1);
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error().kind, Failure::BadSignatureText);
  // The message is compared whole, and it quotes the base64 text as it was passed in, not the
  // decoded bytes.
  EXPECT_EQ(not_utf8.error().message, "The signature " + latin1 +
                                          " could not be decoded, please check if it is a valid base64 string. The "
                                          "signature must be the contents of the `.sig` file generated by the Shell "
                                          "bundler, as a string.");

  // The same text serves the public key.
  auto key_not_utf8 = minisign::decode_public_key(latin1);
  ASSERT_FALSE(key_not_utf8);
  EXPECT_EQ(key_not_utf8.error().kind, Failure::BadSignatureText);

  // Valid base64 and valid UTF-8, so only the minisign parser can refuse it.
  auto malformed = minisign::decode_signature(base64::encode(std::string("just one line")));
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error().kind, Failure::Signature);

  EXPECT_TRUE(minisign::decode_signature(good_sig));
}

// GoogleTest builds a new instance for each test, so the files are read afresh every time. The key
// and the signatures are whole minisign files wrapped in one more layer of base64, which is the
// form verify takes.
class Verification : public ::testing::Test {
 protected:
  const std::vector<std::uint8_t> data = bytes_of(fixture("artifact.bin"));
  const std::string pubkey = base64::encode(fixture("key.pub"));
  const std::string prehashed = base64::encode(fixture("artifact.bin.minisig"));
  const std::string legacy = base64::encode(fixture("artifact.bin.legacy.minisig"));
};

TEST_F(Verification, AcceptsPrehashedAndLegacySignatures) {
  // A prehashed signature covers the BLAKE2b hash of the data, a legacy one the data itself;
  // verify tells them apart by the algorithm in the signature.
  auto ok = minisign::verify(data, pubkey, prehashed);
  // The streamed message is evaluated only if the check fails, so error() is not called on a
  // success.
  EXPECT_TRUE(ok) << ok.error().message;
  auto ok_legacy = minisign::verify(data, pubkey, legacy);
  EXPECT_TRUE(ok_legacy) << ok_legacy.error().message;
}

TEST_F(Verification, StreamingInChunksGivesTheSameAnswer) {
  for (const auto& sig : {prehashed, legacy}) {
    auto verifier = minisign::Verifier::create(pubkey, sig);
    ASSERT_TRUE(verifier);
    // Feeds 5 bytes at a time, with a shorter last chunk: 12 bytes would go in as 5, 5 and 2. The
    // type given to std::min is needed because an int and a size_t do not deduce to one type.
    for (std::size_t at = 0; at < data.size(); at += 5) {
      verifier->update(std::span(data).subspan(at, std::min<std::size_t>(5, data.size() - at)));
    }
    // finish gets the whole data again, since a legacy signature cannot be checked from a running
    // hash.
    EXPECT_TRUE(verifier->finish(data));
  }
}

TEST_F(Verification, RejectsAlteredData) {
  // First, middle and last byte. The fixture must not be empty, or size() - 1 would wrap round.
  for (std::size_t at : {std::size_t{0}, data.size() / 2, data.size() - 1}) {
    auto altered = data;
    // Flipping one bit always changes the byte and leaves the length alone.
    altered[at] ^= 0x01;
    for (const auto& sig : {prehashed, legacy}) {
      auto result = minisign::verify(altered, pubkey, sig);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, Failure::Signature);
    }
  }
  // Here all the signed bytes are intact and only the length differs.
  auto longer = data;
  longer.push_back('\n');
  EXPECT_FALSE(minisign::verify(longer, pubkey, prehashed));
}

TEST_F(Verification, RejectsAnotherKey) {
  auto result = minisign::verify(data, pubkey, base64::encode(fixture("artifact.bin.other.minisig")));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Failure::Signature);
  // Altered data gives the same failure kind, so the message has to mention the key for the two to
  // be told apart.
  EXPECT_NE(result.error().message.find("key"), std::string::npos) << result.error().message;

  // The reverse case: the signature is the usual one and the configured key is the other.
  auto other_key = minisign::verify(data, base64::encode(fixture("other_key.pub")), prehashed);
  EXPECT_FALSE(other_key);
}

TEST_F(Verification, RejectsATamperedTrustedComment) {
  std::string text = fixture("artifact.bin.minisig");
  // The signature over the data does not cover the trusted comment. The data is unaltered here, so
  // it is the global signature, made over signature and comment together, that has to refuse this.
  const auto at = text.find("timestamp:1700000000");
  ASSERT_NE(at, std::string::npos);
  // Old and new text are both 20 characters long, so only the last digit changes and the file
  // still parses.
  text.replace(at, 20, "timestamp:1700000001");
  auto result = minisign::verify(data, pubkey, base64::encode(text));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Failure::Signature);
}

TEST_F(Verification, RejectsASignatureWhoseKeyIdWasRewritten) {
  // Same key id as the configured key, but the signature bytes are another
  // key's: the identifiers match, Ed25519 does not.
  auto own = minisign::parse_signature(fixture("artifact.bin.minisig"));
  auto other = minisign::parse_signature(fixture("artifact.bin.other.minisig"));
  ASSERT_TRUE(own && other);
  std::string text = fixture("artifact.bin.other.minisig");
  // Rebuilds the signature line by hand in its stored order: algorithm, key id, signature. The id
  // is the configured key's, the 64 signature bytes are the other key's.
  std::vector<std::uint8_t> raw{'E', 'D'};
  raw.insert(raw.end(), own->key_id.begin(), own->key_id.end());
  raw.insert(raw.end(), other->signature.begin(), other->signature.end());
  // Replaces only the second line, between the first and second line ends; the trusted comment and
  // global signature stay as the other key made them.
  const auto start = text.find('\n') + 1;
  text.replace(start, text.find('\n', start) - start, base64::encode(raw));
  auto result = minisign::verify(data, pubkey, base64::encode(text));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Failure::Signature);
}

// Fields are split at tabs and spaces; only a whole "version:" field
// counts, and every one of them must name the release.
TEST(SignedVersion, EveryVersionFieldMustNameTheRelease) {
  struct Case {
    const char* comment;
    bool accepted;
  };
  // A comment with no version field is accepted, and a leading "v" is ignored.
  // "file:old-version:1.27.1.AppImage" is one field that merely contains "version:", so it does
  // not count. Otherwise the match is exact: a pre-release, build metadata or a missing patch
  // number makes it another version.
  const std::vector<Case> cases{
      {"timestamp:1700000000\tfile:Ostrel.AppImage\thashed", true},
      {"", true},
      {"timestamp:1700000000\tfile:Ostrel.AppImage\thashed\tversion:1.29.0", true},
      {"version:v1.29.0", true},
      {"timestamp:1 version:1.29.0", true},
      {"file:old-version:1.27.1.AppImage\tversion:1.29.0", true},
      {"timestamp:1700000000\tfile:Ostrel.AppImage\thashed\tversion:1.27.1", false},
      {"timestamp:1 version:1.27.1", false},
      {"version:1.29.0\tversion:1.27.1", false},
      {"version:1.29.0-rc.1", false},
      {"version:1.29.0+build.2", false},
      {"version:", false},
      {"version:1.29", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    auto result = minisign::check_signed_version(c.comment, "1.29.0");
    EXPECT_EQ(result.has_value(), c.accepted);
    if (!result) {
      EXPECT_EQ(result.error().kind, Failure::Signature);
    }
  }
  // The message repeats the signed version as written, with its "v".
  auto refused = minisign::check_signed_version("hashed\tversion:v1.27.1", "1.29.0");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "the signature was made for version v1.27.1, not for the offered version 1.29.0");
}

TEST(VerificationWithTheTool, FreshKeysAndSignatures) {
  // Declared first and so destroyed last, after the key and the scratch directory that the later
  // lines set up.
  test::IsolatedEnvironment isolated;
  test::ScratchDir dir;
  test::MinisignKey key(dir.path() / "keys");
  const auto file = dir.path() / "payload";
  std::string payload(100000, '\0');
  // Bytes run 3, 10, 17 and so on modulo 256. As 7 is odd, all 256 values occur, zero and those
  // above 0x7f included.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + 3);
  test::write_file(file, payload);
  const auto data = bytes_of(payload);
  // The file must be written before this point, since sign works on the file while verify gets the
  // same bytes from memory. All three signatures have to verify with the one key.
  EXPECT_TRUE(minisign::verify(data, key.pubkey_base64(), key.sign(file)));
  EXPECT_TRUE(minisign::verify(data, key.pubkey_base64(), key.sign(file, true)));
  EXPECT_TRUE(minisign::verify(data, key.pubkey_base64(), key.sign(file, false, "")));
}

}  // namespace
