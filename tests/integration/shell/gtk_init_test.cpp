// GTK's own options apply and the launch record still keeps every
// argument (GTK is initialised once per process; each case runs in its own).
#include "shell/gtk_init.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <string>
#include <vector>

#include "app/environment.hpp"

namespace ostrel::shell {
namespace {

TEST(InitGtk, GtkOptionsApplyAndTheRecordKeepsEveryArgument) {
  std::string a0 = "ostrel-desktop", a1 = "--class=Foo", a2 = "--name=bar", a3 = "extra";
  std::array<char*, 5> argv{a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  ASSERT_TRUE(init_gtk(4, argv.data())) << "no display (run under xvfb-run)";
  EXPECT_STREQ(gdk_get_program_class(), "Foo");
  EXPECT_STREQ(g_get_prgname(), "bar");
  EXPECT_EQ(app::read_environment(4, argv.data()).args,
            (std::vector<std::string>{"ostrel-desktop", "--class=Foo", "--name=bar", "extra"}));
}

}  // namespace
}  // namespace ostrel::shell
