/*
 * Checks when diagnostic() builds and sends a message, which fields and level the record carries,
 * and how excerpt() shortens long text. A writer installed in GLib stores each record in a shared
 * list, which the tests read after logging. The fixture installs that writer before the first test
 * logs, and empties the list and G_MESSAGES_DEBUG before each test. A type that counts its own
 * formatting shows whether a message was built at all.
 */
#include "core/diagnostic.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

namespace ostrel {
namespace {

struct Record {
  GLogLevelFlags level;
  std::map<std::string, std::string> fields;
};

// The list outlives a single test, so the fixture and the loops below clear it before they count
// on positions in it.
std::vector<Record>& records() {
  static std::vector<Record> list;
  return list;
}

// Takes every record GLib hands to the writer, whether or not the default
// writer would print it, so a test sees what diagnostic() itself sends.
GLogWriterOutput capture(GLogLevelFlags level, const GLogField* fields, gsize n_fields, gpointer) {
  Record record{level, {}};
  for (gsize i = 0; i < n_fields; ++i) {
    const auto* value = static_cast<const char*>(fields[i].value);
    // GLib gives a negative length for text that ends in a null byte and otherwise the number of
    // bytes. The text is copied because the fields belong to the caller of the writer.
    record.fields[fields[i].key] =
        fields[i].length < 0 ? std::string(value) : std::string(value, static_cast<std::size_t>(fields[i].length));
  }
  records().push_back(std::move(record));
  // Tells GLib that the record has been dealt with.
  return G_LOG_WRITER_HANDLED;
}

// Gives each test an empty record list and an unset G_MESSAGES_DEBUG, whatever the surrounding
// shell had set, and removes the variable again afterwards.
class Diagnostic : public ::testing::Test {
 protected:
  void SetUp() override {
    // GLib takes a writer once per process.
    static const bool k_installed = (g_log_set_writer_func(capture, nullptr, nullptr), true);
    (void)k_installed;
    records().clear();
    g_unsetenv("G_MESSAGES_DEBUG");
  }
  void TearDown() override { g_unsetenv("G_MESSAGES_DEBUG"); }
};

// Counts how often it is formatted.
struct Counter {
  // A pointer, so that the formatter can raise the caller's count although it receives the Counter
  // as const.
  int* count;
};

}  // namespace
}  // namespace ostrel

// A specialisation has to stand in a namespace that encloses fmt's template, which is why the
// namespaces are closed before it and opened again after.
template <>
struct fmt::formatter<ostrel::Counter> : fmt::formatter<int> {
  template <class Context>
  auto format(const ostrel::Counter& c, Context& context) const -> decltype(context.out()) {
    // Counts first and prints the new count, so the first formatting gives 1 and the message reads
    // "by format 1".
    return fmt::formatter<int>::format(++*c.count, context);
  }
};

namespace ostrel {
namespace {

constexpr auto k_levels = std::to_array<LogLevel>({LogLevel::Debug, LogLevel::Info, LogLevel::Warn, LogLevel::Error});

// Logs "by callable" and "by format 1" at `level`; returns how often a
// message was made.
int log_both_ways(LogLevel level) {
  int made = 0;
  diagnostic(level, [&] {
    ++made;
    return std::string("by callable");
  });
  int formatted = 0;
  diagnostic(level, "by format {}", Counter{&formatted});
  // Each way of logging adds one if its message was built, so the sum is 0 when diagnostics are
  // off and 2 when both messages were made once.
  return made + formatted;
}

TEST_F(Diagnostic, NothingIsFormattedOrWrittenUnlessTheDomainIsNamed) {
  // The null entry means unset and has to come first, since nothing in the loop removes a value
  // set by an earlier round. The cast gives the list a single element type.
  for (const char* setting : {static_cast<const char*>(nullptr), "", "gtk", "gtk other"}) {
    if (setting) g_setenv("G_MESSAGES_DEBUG", setting, TRUE);
    for (LogLevel level : k_levels) {
      SCOPED_TRACE(fmt::format("G_MESSAGES_DEBUG={} level={}", setting ? setting : "(unset)", log_level_name(level)));
      EXPECT_EQ(log_both_ways(level), 0);
      EXPECT_FALSE(diagnostics_enabled(level));
    }
  }
  EXPECT_TRUE(records().empty());
}

TEST_F(Diagnostic, NamedDomainGetsEveryLevelAsARecordTheDefaultWriterDropsOtherwise) {
  for (const char* setting : {"ostrel", "gtk ostrel", "all"}) {
    g_setenv("G_MESSAGES_DEBUG", setting, TRUE);
    for (LogLevel level : k_levels) {
      SCOPED_TRACE(fmt::format("G_MESSAGES_DEBUG={} level={}", setting, log_level_name(level)));
      // Cleared for each level, so that positions 0 and 1 below are the two messages of this
      // round.
      records().clear();
      EXPECT_EQ(log_both_ways(level), 2);
      ASSERT_EQ(records().size(), 2u);
      EXPECT_EQ(records()[0].fields["MESSAGE"], "by callable");
      EXPECT_EQ(records()[1].fields["MESSAGE"], "by format 1");
      for (const auto& record : records()) {
        EXPECT_EQ(record.fields.at("GLIB_DOMAIN"), "ostrel");
        EXPECT_EQ(record.fields.at("OSTREL_LEVEL"), log_level_name(level));
        // Only debug and info records are dropped by GLib's default writer
        // when G_MESSAGES_DEBUG is unset; warnings and above would print.
        EXPECT_TRUE(record.level == G_LOG_LEVEL_DEBUG || record.level == G_LOG_LEVEL_INFO) << record.level;
        EXPECT_TRUE(g_log_writer_default_would_drop(record.level, "ostrel") == FALSE);
      }
    }
    // With the variable unset, the GLib level chosen for each of our levels, Warn and Error
    // included, must be one that the default writer drops.
    g_unsetenv("G_MESSAGES_DEBUG");
    for (LogLevel level : k_levels) {
      EXPECT_TRUE(g_log_writer_default_would_drop(glib_log_level(level), "ostrel")) << log_level_name(level);
    }
  }
}

TEST_F(Diagnostic, ExcerptKeepsShortTextsAndCutsLongOnesAtACharacterBoundary) {
  const std::string long_body(std::size_t{16} * 1024 * 1024, 'x');
  const std::string accented = std::string(9, 'a') + "\xC3\xA9" + "bbb";  // é spans bytes 9 and 10
  const std::string binary(20, '\x80');
  struct Case {
    std::string_view text;
    std::size_t limit;
    std::string expected;
  };
  // The accented text has 9 + 2 + 3 = 14 bytes. A limit of 10 would split é, so the cut moves back
  // to 9, while a limit of 11 keeps it whole. The binary text has no character start to find, and
  // its cut moves back three bytes, from 10 to 7.
  auto cases = std::to_array<Case>({
      {"short body", 512, "short body"},
      {"exactly10!", 10, "exactly10!"},
      {long_body, 512, std::string(512, 'x') + "… (16777216 bytes in all)"},
      {accented, 10, std::string(9, 'a') + "… (14 bytes in all)"},
      {accented, 11, std::string(9, 'a') + "\xC3\xA9… (14 bytes in all)"},
      {binary, 10, std::string(7, '\x80') + "… (20 bytes in all)"},
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.substr(0, 40));
    EXPECT_EQ(fmt::format("{}", excerpt(c.text, c.limit)), c.expected);
  }
}

TEST_F(Diagnostic, ALoggedResponseBodyIsCapped) {
  g_setenv("G_MESSAGES_DEBUG", "ostrel", TRUE);
  // Made of braces to show that the body is passed as an argument and is not read as a format
  // string.
  const std::string body(std::size_t{16} * 1024 * 1024, '{');
  diagnostic(LogLevel::Debug, "update response: {}", excerpt(body));
  ASSERT_EQ(records().size(), 1u);
  // No limit is passed to excerpt() here, so this bounds its default: 16 MiB must shrink to a
  // message of under 600 bytes, prefix and note included.
  EXPECT_LT(records()[0].fields["MESSAGE"].size(), 600u);
  EXPECT_TRUE(records()[0].fields["MESSAGE"].starts_with("update response: {{{{"));
}

}  // namespace
}  // namespace ostrel
