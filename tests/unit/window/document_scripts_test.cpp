#include "window/document_scripts.hpp"

#include <gtest/gtest.h>

namespace ostrel::window {
namespace {

constexpr std::string_view k_token = "0123456789abcdef0123456789abcdef";
constexpr std::string_view k_other = "fedcba9876543210fedcba9876543210";

std::string checked(std::string_view script, std::string_view token = k_token) {
  return guarded_script(token, std::string(script));
}

TEST(DocumentScripts, TheCheckWrapsTheScriptForTheDocumentsToken) {
  EXPECT_EQ(guarded_script(k_token, "window.__SHELL_INTERNALS__.runCallback(1, 2)"),
            "if (window.__SHELL_INTERNALS__.isDocument('0123456789abcdef0123456789abcdef')) {\n"
            "window.__SHELL_INTERNALS__.runCallback(1, 2)\n}");
}

// An event's script may hold a payload of many megabytes: with room left at
// its end, the check goes in without a copy of it.
TEST(DocumentScripts, TheCheckGoesIntoTheScriptsOwnStorage) {
  std::string script;
  script.reserve((std::size_t{1} << 20) + k_guard_room);
  script.assign(std::size_t{1} << 20, 'x');
  const char* storage = script.data();
  const std::string guarded = guarded_script(k_token, std::move(script));
  EXPECT_EQ(guarded.data(), storage);
  EXPECT_EQ(guarded, checked(std::string(std::size_t{1} << 20, 'x')));
}

TEST(DocumentScripts, TokensAre32LowerCaseHexDigits) {
  EXPECT_TRUE(is_document_token(k_token));
  for (std::string_view bad :
       {"", "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0", "0123456789ABCDEF0123456789abcdef",
        "0123456789abcdef0123456789abcde'", "0123456789abcdef0123456789abcdeg"})
    EXPECT_FALSE(is_document_token(bad)) << bad;
}

// Scripts wait for their document's announcement and then run checked, in
// order; scripts for a document that is gone never run.
TEST(DocumentScripts, ScriptsWaitForTheAnnouncementOfTheirOwnDocument) {
  DocumentScripts documents;
  documents.new_document(1);
  EXPECT_EQ(documents.submit(1, "a"), std::nullopt);
  EXPECT_EQ(documents.submit(1, "b"), std::nullopt);
  EXPECT_EQ(documents.submit(0, "before"), std::nullopt);  // an earlier document's: dropped
  EXPECT_EQ(documents.waiting(), 2U);
  // An announcement of an earlier document, or a bad token, changes nothing.
  EXPECT_TRUE(documents.announce(0, k_other).empty());
  EXPECT_TRUE(documents.announce(1, "not a token").empty());
  EXPECT_EQ(documents.announce(1, k_token), (std::vector<std::string>{checked("a"), checked("b")}));
  EXPECT_EQ(documents.waiting(), 0U);
  EXPECT_EQ(documents.submit(1, "c"), checked("c"));
  // The first announcement counts: another one, by the same document's page
  // code or one that left, moves no script to its token.
  EXPECT_TRUE(documents.announce(1, k_other).empty());
  EXPECT_EQ(documents.submit(1, "d"), checked("d"));

  // The next document: the old one's scripts stay out of it, waiting ones go.
  EXPECT_EQ(documents.submit(2, "early"), std::nullopt);
  documents.new_document(2);
  EXPECT_EQ(documents.submit(1, "late"), std::nullopt);
  EXPECT_EQ(documents.submit(2, "e"), std::nullopt);
  documents.new_document(3);
  EXPECT_EQ(documents.waiting(), 0U);
  EXPECT_TRUE(documents.announce(3, k_other).empty());
  EXPECT_EQ(documents.submit(3, "f"), checked("f", k_other));
}

}  // namespace
}  // namespace ostrel::window
