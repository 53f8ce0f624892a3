// Runs one AppImage Install and lets the crash test stop it part-way.
//
//   ostrel_install_crash_helper INSTALL_PATH ARTIFACT TMPDIR [STEP | pause:STEP]
//
// Writes one byte to standard output just before Install starts, so that a
// timed kill lands inside it. With STEP, the process kills itself with
// SIGKILL when Install is about to run its STEP-th step (counting from 0).
// With pause:STEP it writes a second byte there instead and waits until its
// standard input ends, an Install under way for as long as the test likes.
// Exit status: 0 installed, 1 Install failed, 2 usage or set-up error.
#include <unistd.h>
#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "update/install.hpp"

// An exception ends the tool through std::terminate, which prints it.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  if (argc != 4 && argc != 5) return 2;
  std::ifstream in(argv[2], std::ios::binary | std::ios::ate);
  if (!in) return 2;
  std::vector<std::uint8_t> artifact(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(artifact.data()), static_cast<std::streamsize>(artifact.size()))) return 2;
  const std::string tmpdir = argv[3];
  const std::string step_arg = argc == 5 ? argv[4] : "";
  const bool pause = step_arg.starts_with("pause:");
  const long stop_at = step_arg.empty() ? -1 : std::strtol(step_arg.c_str() + (pause ? 6 : 0), nullptr, 10);

  ostrel::update::InstallEnvironment env;
  env.variables.lookup = [tmpdir](std::string_view name) -> std::optional<std::string> {
    if (name == "TMPDIR") return tmpdir;
    return std::nullopt;
  };
  env.variables.password_home = [] { return std::optional<std::string>(); };
  long step_index = 0;
  env.step_hook = [&](ostrel::update::InstallStep, const std::filesystem::path&) {
    if (step_index++ != stop_at) return false;
    if (!pause) ::kill(::getpid(), SIGKILL);
    const char paused = 'P';
    if (::write(STDOUT_FILENO, &paused, 1) != 1) return true;
    char ignored = 0;
    while (::read(STDIN_FILENO, &ignored, 1) > 0) {
    }
    return false;
  };

  ostrel::update::UpdateRecord record;
  record.install_path = argv[1];
  const char ready = 'R';
  if (::write(STDOUT_FILENO, &ready, 1) != 1) return 2;
  auto result = ostrel::update::install(record, artifact, std::nullopt, env);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().message.c_str());
    return 1;
  }
  return 0;
}
