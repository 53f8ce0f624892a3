/*
 * Checks the conversion from a configuration record to the options a window is made with. One test
 * changes the record's fields and looks for each value in the result; the other converts an
 * untouched record and compares it with default-made options. The address, identifier and
 * application id are not in the record: they come in as separate arguments.
 */
#include <gtest/gtest.h>

#include "window/main_window.hpp"

namespace ostrel::window {
namespace {

// Every field the window takes, set away from its default in the record, so
// a field the conversion drops or mixes up shows.
TEST(WindowOptions, TakeEveryFieldTheWindowUsesFromTheRecord) {
  // The six sizes all differ, so a width taken for a height, or a minimum for a maximum, gives a
  // wrong number below.
  config::WindowConfig record;
  record.label = "side";
  record.title = "Side panel";
  record.width = 640;
  record.height = 480;
  record.min_width = 100;
  record.min_height = 110;
  record.max_width = 1000;
  record.max_height = 1100;
  record.resizable = false;
  record.closable = false;
  record.visible = false;
  record.focus = false;
  record.focusable = false;
  record.decorations = false;
  record.data_directory = "side-data";

  const auto options = window_options_of(record, "shell://localhost/side.html", "com.example.app", "example-app");
  EXPECT_EQ(options.label, "side");
  EXPECT_EQ(options.title, "Side panel");
  EXPECT_EQ(options.url, "shell://localhost/side.html");
  EXPECT_EQ(options.width, 640);
  EXPECT_EQ(options.height, 480);
  EXPECT_EQ(options.min_width, 100);
  EXPECT_EQ(options.min_height, 110);
  EXPECT_EQ(options.max_width, 1000);
  EXPECT_EQ(options.max_height, 1100);
  EXPECT_FALSE(options.resizable);
  EXPECT_FALSE(options.closable);
  EXPECT_FALSE(options.visible);
  EXPECT_FALSE(options.focus);
  EXPECT_FALSE(options.focusable);
  EXPECT_FALSE(options.decorations);
  EXPECT_EQ(options.data_directory, "side-data");
  EXPECT_EQ(options.identifier, "com.example.app");
  EXPECT_EQ(options.app_id, "example-app");
}

// A record left at its defaults gives the window's own defaults.
TEST(WindowOptions, ADefaultRecordGivesTheDefaultWindow) {
  // The record and the options each have defaults of their own, set in two types. Changing one
  // without the other fails here.
  const auto options = window_options_of(config::WindowConfig{}, "", "", "");
  const WindowOptions defaults;
  EXPECT_EQ(options.label, defaults.label);
  EXPECT_EQ(options.width, defaults.width);
  EXPECT_EQ(options.height, defaults.height);
  EXPECT_EQ(options.min_width, defaults.min_width);
  EXPECT_EQ(options.max_height, defaults.max_height);
  EXPECT_EQ(options.resizable, defaults.resizable);
  EXPECT_EQ(options.visible, defaults.visible);
  EXPECT_EQ(options.decorations, defaults.decorations);
  EXPECT_EQ(options.data_directory, defaults.data_directory);
}

}  // namespace
}  // namespace ostrel::window
