// GTK's own options apply and the launch record still keeps every
// argument (GTK is initialised once per process; each case runs in its own).
#include "shell/gtk_init.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "app/environment.hpp"

namespace ostrel::shell {
namespace {

TEST(InitGtk, GtkOptionsApplyAndTheRecordKeepsEveryArgument) {
  char a0[] = "ostrel-desktop", a1[] = "--class=Foo", a2[] = "--name=bar", a3[] = "extra";
  char* argv[] = {a0, a1, a2, a3, nullptr};
  ASSERT_TRUE(init_gtk(4, argv)) << "no display (run under xvfb-run)";
  EXPECT_STREQ(gdk_get_program_class(), "Foo");
  EXPECT_STREQ(g_get_prgname(), "bar");
  EXPECT_EQ(app::read_environment(4, argv).args,
            (std::vector<std::string>{"ostrel-desktop", "--class=Foo", "--name=bar", "extra"}));
}

}  // namespace
}  // namespace ostrel::shell
