#pragma once
// The web processes' sandbox. WebKitGTK runs each web process inside
// bubblewrap once a context asks for it, before its first web process
// starts; where bubblewrap cannot make its namespaces (it is not installed,
// the kernel refuses user namespaces, or the root is a plain chroot) the web
// process would not start at all and the window would stay empty. A trial
// run of bubblewrap, made at start-up beside the rest of it, tells which
// case this is; without it the page is shown unsandboxed and the diagnostic
// log says why.
#include <webkit2/webkit2.h>

#include <sys/types.h>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace ostrel::window {

// The bubblewrap WebKitGTK runs (its own build-time setting).
inline constexpr std::string_view k_bubblewrap = "/usr/bin/bwrap";

class WebProcessSandbox {
 public:
  // Starts the trial run of `bubblewrap` at once, with the namespaces the
  // web process gets.
  explicit WebProcessSandbox(std::string bubblewrap = std::string(k_bubblewrap));
  ~WebProcessSandbox();
  WebProcessSandbox(const WebProcessSandbox&) = delete;
  WebProcessSandbox& operator=(const WebProcessSandbox&) = delete;

  // Success when the trial run made its sandbox, else why it could not. The
  // first call waits for the run to end.
  [[nodiscard]] Result<void> available();

  // A path outside the system's directories that sandboxed web processes
  // must read (for example the libraries of the AppImage the program runs
  // from). Every grant the shell makes goes through here. Before apply().
  void grant_read_only(std::string path);

  // Keeps the sandbox off whatever the trial run shows, for `reason`: the
  // web process would not start in it on this display.
  void refuse(std::string reason);

  // Turns the sandbox on for `context` when it is available, with the
  // grants; else leaves it off. Either way the diagnostic log says which.
  // Call before the context's first web process starts.
  void apply(WebKitWebContext* context);

 private:
  std::mutex m_mutex;
  pid_t m_pid = -1;
  int m_stderr = -1;
  std::optional<Result<void>> m_result;
  std::optional<std::string> m_refusal;
  std::vector<std::string> m_read_only;
};

// Why the sandbox cannot show a page on a Wayland display named by
// `wayland_display` (WAYLAND_DISPLAY's value, or none): WebKitGTK binds the
// socket into the sandbox by its name inside XDG_RUNTIME_DIR, so a socket
// named by its path cannot be reached there and the web process fails to
// start.
[[nodiscard]] std::optional<std::string> wayland_obstacle(const char* wayland_display);

// The directory of the AppImage mount `executable` runs from ("<TMPDIR or
// /tmp>/.mount_<name>", the runtime's own mount point), if it runs from one.
[[nodiscard]] std::optional<std::string> appimage_mount_of(const std::string& executable,
                                                           const std::optional<std::string>& tmpdir);

}  // namespace ostrel::window
