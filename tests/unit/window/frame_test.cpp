#include "window/frame.hpp"

#include <gtest/gtest.h>

#include <array>

namespace ostrel::window {
namespace {

TEST(FrameLayout, TheFrameIsTheHeaderBarAndTheClientAreaWithoutTheShadow) {
  struct Case {
    const char* what;
    Rect surface;
    std::optional<Rect> titlebar, client;
    Rect frame;
  };
  auto cases = std::to_array<Case>({
      // The window manager decorates it: the client area is the whole surface.
      {"server-side", {0, 0, 1200, 800}, std::nullopt, Rect{0, 0, 1200, 800}, {0, 0, 1200, 800}},
      // GTK's header bar (47 high) with a shadow of 26 left and right, 23
      // above and 29 below.
      {"client-side", {0, 0, 1252, 852}, Rect{26, 23, 1200, 47}, Rect{26, 70, 1200, 753}, {26, 23, 1200, 800}},
      // Maximised: no shadow, the header bar stays.
      {"maximised", {0, 0, 1920, 1080}, Rect{0, 0, 1920, 47}, Rect{0, 47, 1920, 1033}, {0, 0, 1920, 1080}},
      // Fullscreen: the header bar is hidden.
      {"fullscreen", {0, 0, 1920, 1080}, std::nullopt, Rect{0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
      // A shadow without a header bar (client-side decorations of an
      // undecorated-looking window).
      {"shadow only", {0, 0, 1052, 652}, std::nullopt, Rect{26, 23, 1000, 600}, {26, 23, 1000, 600}},
      // Nothing inside yet: nothing is known to be shadow.
      {"no child", {0, 0, 300, 200}, Rect{26, 23, 248, 47}, std::nullopt, {0, 0, 300, 200}},
  });
  for (const auto& c : cases) {
    const auto layout = frame_layout(c.surface, c.titlebar, c.client);
    EXPECT_EQ(layout.frame, c.frame) << c.what;
    EXPECT_EQ(layout.surface, (Rect{0, 0, c.surface.width, c.surface.height})) << c.what;
    EXPECT_EQ(layout.client, c.client.value_or(layout.surface)) << c.what;
  }
}

}  // namespace
}  // namespace ostrel::window
