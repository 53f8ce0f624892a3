// The pure pieces of Install: artifact recognition at its length limits,
// the AppImage extension rule for archive entries, and the lossy UTF-8
// decoding and trimming of a dialog's password output.
#include <gtest/gtest.h>

#include "support/install_support.hpp"
#include "update/install.hpp"
#include "update/install_archive.hpp"
#include "update/install_secret.hpp"

namespace ostrel::update {
namespace {

using testing::Bytes;
using testing::bytes_of;

// Pads with zero bytes, so a short magic can stand at the front of an artifact of any length: the
// 4-byte rpm magic grown to 97 bytes gets 93 zeros after it.
Bytes with_size(Bytes prefix, std::size_t size) {
  prefix.resize(size, 0x00);
  return prefix;
}

TEST(ArtifactFormat, RecognisedByMagicAndLength) {
  // 8 bytes of ar magic and the 13 of the first member's name make exactly 21, so dropping one
  // byte already cuts into that name.
  const Bytes deb = bytes_of("!<arch>\ndebian-binary");
  const Bytes rpm{0xED, 0xAB, 0xEE, 0xDB};
  struct Case {
    const char* what;
    Bytes artifact;
    bool deb, rpm, gzip;
  };
  const std::vector<Case> cases{
      {"deb, exactly 21 bytes", deb, true, false, false},
      {"deb cut to 20 bytes", Bytes(deb.begin(), deb.end() - 1), false, false, false},
      {"ar archive with another first member", bytes_of("!<arch>\ncontrol.tar.gz"), false, false, false},
      {"rpm, 97 bytes", with_size(rpm, 97), false, true, false},
      {"rpm, only 96 bytes", with_size(rpm, 96), false, false, false},
      {"gzip, 3 bytes", Bytes{0x1F, 0x8B, 0x08}, false, false, true},
      {"gzip magic without deflate method", Bytes{0x1F, 0x8B, 0x09, 0x00}, false, false, false},
      {"two bytes of gzip magic", Bytes{0x1F, 0x8B}, false, false, false},
      {"empty", Bytes{}, false, false, false},
  };
  // Every artifact goes through all three checks, so a row that is true for one format also proves
  // that the other two reject it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_deb_package(c.artifact), c.deb);
    EXPECT_EQ(is_rpm_package(c.artifact), c.rpm);
    EXPECT_EQ(is_gzip_data(c.artifact), c.gzip);
  }
}

// A trailing slash is ignored, only the text after the last dot counts, and case matters. A name
// whose only dot comes first, such as .AppImage, has no extension.
TEST(ArchiveEntryName, AppImageExtensionOfTheLastComponent) {
  const std::vector<std::pair<const char*, bool>> cases{
      {"Ostrel.AppImage", true},
      {"dir/Ostrel_1.28.0_amd64.AppImage", true},
      {"../../escape.AppImage", true},  // the name never decides where data goes
      {"trailing.AppImage/", true},     // a directory entry, filtered by type instead
      {".AppImage", false},
      {"dir/.AppImage", false},
      {"AppImage", false},
      {"x.appimage", false},
      {"x.AppImage.zsync", false},
      {"x.AppImage/inner", false},
      {"..", false},
      {"", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(detail::has_appimage_extension(name), expected) << name;
}

// Each longest run of bytes that could still begin a valid character becomes one U+FFFD (EF BF
// BD). F0 9F 94 lacks only its last byte, so it gives one. ED cannot be followed by A0, so ED, A0
// and 80 are replaced separately, giving three.
TEST(PasswordText, InvalidUtf8ReplacedAndUnicodeSpaceTrimmed) {
  const std::vector<std::tuple<const char*, std::string, std::string>> cases{
      {"plain with line feed", "secret\n", "secret"},
      {"inner spaces kept", "\t two words \r\n", "two words"},
      {"valid multibyte kept", "p\xC3\xA4ss \xF0\x9F\x94\x91", "p\xC3\xA4ss \xF0\x9F\x94\x91"},
      {"lone continuation byte", "a\x80z", "a\xEF\xBF\xBDz"},
      {"overlong encoding: two replacements", "\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate: three replacements", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"truncated four-byte sequence: one replacement", "x\xF0\x9F\x94", "x\xEF\xBF\xBD"},
      {"ideographic and no-break spaces trimmed", "\xE3\x80\x80pw\xC2\xA0", "pw"},
      {"only white space", " \n\t", ""},
  };
  for (const auto& [what, input, expected] : cases) {
    SCOPED_TRACE(what);
    auto decoded = detail::decode_utf8_lossy(input);
    EXPECT_EQ(std::string(detail::trim_unicode_space(decoded.view())), expected);
  }
}

// A hundred appends of 10 bytes reach 1000, so the bytes already stored must survive each growth
// of the buffer.
TEST(PasswordText, SecretBytesGrowAndWipe) {
  detail::SecretBytes secret;
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    secret.append("0123456789");
    expected += "0123456789";
  }
  EXPECT_EQ(secret.view(), expected);
  detail::SecretBytes moved = std::move(secret);
  EXPECT_EQ(moved.view(), expected);
  // What a moved-from secret holds is the point here.
  EXPECT_TRUE(secret.view().empty());  // NOLINT(bugprone-use-after-move)
  // The length has to go as well as the content: a view of 1000 zeroed bytes would fail the check
  // below.
  moved.wipe();
  EXPECT_TRUE(moved.view().empty());
}

}  // namespace
}  // namespace ostrel::update
