#include "shell/gtk_init.hpp"

#include <gtk/gtk.h>

#include <vector>

namespace ostrel::shell {

bool init_gtk(int argc, char* const* argv) {
  std::vector<char*> copy(argv, argv + argc);
  copy.push_back(nullptr);
  int gtk_argc = argc;
  char** gtk_argv = copy.data();
  return gtk_init_check(&gtk_argc, &gtk_argv);
}

}  // namespace ostrel::shell
