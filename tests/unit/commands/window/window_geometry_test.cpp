/*
 * Checks the calculations behind the window commands: choosing the target label, scaling
 * coordinates to pixels, describing a monitor as JSON, finding the monitor under a point and
 * telling dark GTK themes from light ones. Everything runs on literal values and needs no display.
 * Monitor rectangles go in as logical units with a scale and are reported or searched in physical
 * pixels, so the expected numbers are the logical ones multiplied by that scale.
 */
#include "commands/window/geometry.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace ostrel::commands {
namespace {

using nlohmann::json;

TEST(TargetLabel, MissingOrEmptyMeansTheCallersOwn) {
  struct Case {
    std::optional<std::string> label;
    std::string expected;
  };
  const std::vector<Case> cases{
      {std::nullopt, "main"}, {"", "main"}, {"other", "other"}, {" ", " "},  // only the empty text falls back
      {"main", "main"},
  };
  for (const auto& c : cases) EXPECT_EQ(target_label(c.label, "main"), c.expected) << c.label.value_or("<none>");
}

TEST(PhysicalPixels, ScaledRoundedAndClamped) {
  struct Case {
    double x, y, scale;
    std::int32_t px, py;
  };
  const std::vector<Case> positions{
      {10, -20, 1, 10, -20},   {10, -20, 2, 20, -40},
      {0.25, 0.75, 2, 1, 2},  // 0.5 rounds away from zero, 1.5 to 2
      {-0.75, 1.25, 2, -2, 3}, {2e9, -2e9, 2, INT32_MAX, INT32_MIN},
  };
  // Halves round away from zero on both sides: -0.75 at scale 2 is -1.5 and becomes -2, while 1.25
  // gives 2.5 and becomes 3. A product outside the 32-bit range is pinned to its nearest limit, as
  // 2e9 times 2 is.
  for (const auto& c : positions) {
    const auto p = to_physical_position(c.x, c.y, c.scale);
    EXPECT_EQ(p.x, c.px) << c.x << " x" << c.scale;
    EXPECT_EQ(p.y, c.py) << c.y << " x" << c.scale;
  }

  EXPECT_EQ(to_json(to_physical_size(1920, 1080, 2)), (json{{"width", 3840}, {"height", 2160}}));
  // Sizes are unsigned, so the lower limit is zero: -5 times 2 is -10 and becomes 0, and 3e9 times
  // 2 is pinned to UINT32_MAX.
  EXPECT_EQ(to_json(to_physical_size(-5, 3e9, 2)), (json{{"width", 0}, {"height", UINT32_MAX}}));
  EXPECT_EQ(to_json(to_physical_position(-3, 4, 3)), (json{{"x", -9}, {"y", 12}}));
}

TEST(MonitorJson, PhysicalRecordWithWorkArea) {
  // The work area is scaled like the full rectangle: its top goes from 32 to 64 and its height
  // from 1048 to 2096.
  const MonitorInfo scaled{"DELL U2720Q", {1920, 0, 1920, 1080}, {1920, 32, 1920, 1048}, 2};
  EXPECT_EQ(monitor_json(scaled), json::parse(R"({
    "name": "DELL U2720Q",
    "size": {"width": 3840, "height": 2160},
    "position": {"x": 3840, "y": 0},
    "workArea": {"position": {"x": 3840, "y": 64}, "size": {"width": 3840, "height": 2096}},
    "scaleFactor": 2.0
  })"));

  const MonitorInfo unnamed{std::nullopt, {0, 0, 1024, 768}, {0, 0, 1024, 768}, 1};
  const auto record = monitor_json(unnamed);
  EXPECT_TRUE(record.at("name").is_null());
  // Checked by type because JSON equality treats 1 and 1.0 as the same number, so a comparison of
  // values would not notice an integer.
  EXPECT_TRUE(record.at("scaleFactor").is_number_float());
  EXPECT_EQ(record.at("size"), (json{{"width", 1024}, {"height", 768}}));
}

TEST(MonitorAtPoint, PhysicalPointAgainstScaledRectangles) {
  // Left monitor 1280x1024 at scale 1; right one 1920x1080 logical at scale
  // 2, placed at logical x 1280, so physical x 2560 to 6400.
  const std::vector<MonitorInfo> monitors{
      {"left", {0, 0, 1280, 1024}, {0, 0, 1280, 1024}, 1},
      {"right", {1280, 0, 1920, 1080}, {1280, 0, 1920, 1080}, 2},
  };
  struct Case {
    double x, y;
    std::optional<std::size_t> expected;
  };
  const std::vector<Case> cases{
      {0, 0, 0},    {1279.5, 1023.9, 0}, {1280, 10, std::nullopt},  // right of the left monitor, left of the right one
      {2560, 0, 1}, {6399.9, 2159, 1},   {6400, 0, std::nullopt},  {100, 1024, std::nullopt}, {-1, 0, std::nullopt},
  };
  // The left and top edges belong to a monitor, the right and bottom ones do not: x 6399.9 is on
  // the right monitor and 6400 is not. Scaling each origin by its own monitor's scale leaves a gap
  // from 1280 to 2560 that matches neither.
  for (const auto& c : cases) EXPECT_EQ(monitor_at_point(monitors, c.x, c.y), c.expected) << c.x << "," << c.y;
  EXPECT_EQ(monitor_at_point({}, 0, 0), std::nullopt);
}

// The match is on the ending, hyphen included, and is sensitive to case: "-dark", "-Dark" and
// "-Darker" count, while "-darker" does not. A bare "dark", or "-dark" in the middle of a name,
// stays light.
TEST(ThemeName, DarkSuffixes) {
  struct Case {
    std::string_view name, theme;
  };
  const std::vector<Case> cases{
      {"Adwaita", "light"},    {"Adwaita-dark", "dark"}, {"Yaru-Dark", "dark"}, {"Arc-Darker", "dark"},
      {"Arc-darker", "light"}, {"dark", "light"},        {"Darkness", "light"}, {"Adwaita-dark-blue", "light"},
      {"", "light"},           {"-dark", "dark"},
  };
  for (const auto& c : cases) EXPECT_EQ(theme_for_gtk_theme_name(c.name), c.theme) << c.name;
}

}  // namespace
}  // namespace ostrel::commands
