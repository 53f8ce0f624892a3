#include "commands/builtin.hpp"

namespace ostrel::commands {

std::vector<std::shared_ptr<app::Plugin>> builtin_command_groups() {
  // One line per group. A group whose commands are not built yet is
  // registered under its name alone.
  return {
      std::make_shared<app::NamedPlugin>("path"),
      std::make_shared<app::NamedPlugin>("event"),
      std::make_shared<app::NamedPlugin>("window"),
      std::make_shared<app::NamedPlugin>("webview"),
      std::make_shared<app::NamedPlugin>("app"),
      std::make_shared<app::NamedPlugin>("resources"),
      std::make_shared<app::NamedPlugin>("image"),
      std::make_shared<app::NamedPlugin>("menu"),
  };
}

}  // namespace ostrel::commands
