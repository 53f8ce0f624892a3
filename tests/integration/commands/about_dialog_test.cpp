// The about dialog of an About item shows the item's icon, and without one
// the icon of the window it is for (or the shell's own), never GTK's
// missing-image picture.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <optional>

#include "app/app_handle.hpp"
#include "commands/menu/model.hpp"
#include "config/shell_context.hpp"

namespace ostrel::commands {
namespace {

// Widgets go on a list and are destroyed in `TearDown`, which gtest runs before the fixture's
// members, so the app handle outlives every dialog built from it.
class AboutDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static, so GTK is initialised once per process and later tests reuse the answer.
    static const bool k_display = gtk_init_check(nullptr, nullptr);
    ASSERT_TRUE(k_display) << "no display (run under xvfb-run)";
    auto context = config::build_shell_context();
    ASSERT_TRUE(context) << context.error().message;
    m_app.emplace(std::make_shared<app::App>(std::make_shared<const config::ShellContext>(std::move(*context)), "k",
                                             g_main_context_default()));
  }
  void TearDown() override {
    for (GtkWidget* widget : m_widgets) gtk_widget_destroy(widget);
  }
  // GTK itself holds a toplevel until it is destroyed, so each window or dialog made by a test has
  // to pass through here.
  GtkWidget* keep(GtkWidget* widget) {
    m_widgets.push_back(widget);
    return widget;
  }

  std::optional<app::AppHandle> m_app;
  std::vector<GtkWidget*> m_widgets;
};

// Pixels of a pixbuf, row by row, without the row padding.
std::vector<guchar> pixels_of(GdkPixbuf* pixbuf) {
  std::vector<guchar> out;
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
  // Rows start `stride` bytes apart but hold only width * channels bytes of pixels: 3 RGB pixels
  // fill 9 bytes of a 12-byte row. The last row may lack its padding, so copying whole strides
  // could read past the end.
  for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y)
    out.insert(out.end(), data + static_cast<std::ptrdiff_t>(y) * stride,
               data + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(width) * channels);
  return out;
}

TEST_F(AboutDialog, WithoutAnIconShowsTheWindowIcon) {
  auto* window = GTK_WINDOW(keep(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
  // A new pixbuf's memory is not cleared, so it is given a defined colour (RGBA).
  gdk_pixbuf_fill(icon, 0x11aa33ffU);
  gtk_window_set_icon(window, icon);
  auto* dialog = GTK_ABOUT_DIALOG(keep(about_dialog(*m_app, AboutMetadata{}, window)));
  // Compares pointers: the dialog must hold the window's very pixbuf, not a similar picture.
  EXPECT_EQ(gtk_about_dialog_get_logo(dialog), icon);
  EXPECT_EQ(gtk_about_dialog_get_logo_icon_name(dialog), nullptr);
  g_object_unref(icon);
}

TEST_F(AboutDialog, WithoutAWindowShowsTheShellIcon) {
  auto* dialog = GTK_ABOUT_DIALOG(keep(about_dialog(*m_app, AboutMetadata{}, nullptr)));
  GdkPixbuf* logo = gtk_about_dialog_get_logo(dialog);
  ASSERT_NE(logo, nullptr);
  const auto& shell_icon = m_app->context().default_window_icon;
  EXPECT_EQ(gdk_pixbuf_get_width(logo), shell_icon.width);
  // With the widths equal, equal byte vectors also settle the height and the channel count.
  EXPECT_EQ(pixels_of(logo), std::vector<guchar>(shell_icon.rgba.begin(), shell_icon.rgba.end()));
}

TEST_F(AboutDialog, TheItemsOwnIconComesFirst) {
  auto* window = GTK_WINDOW(keep(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  AboutMetadata about;
  about.icon = NativeIcon{"Info"};
  auto* dialog = GTK_ABOUT_DIALOG(keep(about_dialog(*m_app, about, window)));
  EXPECT_STREQ(gtk_about_dialog_get_logo_icon_name(dialog), "dialog-information");

  // A system icon name with no picture on this desktop falls back as well.
  about.icon = NativeIcon{"MobileMe"};
  dialog = GTK_ABOUT_DIALOG(keep(about_dialog(*m_app, about, nullptr)));
  // GTK returns a null logo while the dialog shows a named icon, so a non-null one proves that a
  // real picture took the name's place.
  EXPECT_NE(gtk_about_dialog_get_logo(dialog), nullptr);
}

}  // namespace
}  // namespace ostrel::commands
