/*
 * Finds out by a trial run whether bubblewrap works here, and switches a web context's sandbox on
 * or leaves it off accordingly. The constructor starts the child without waiting; the first
 * available() collects its messages and exit status and caches the verdict for later calls.
 * apply() combines that verdict with a refusal, then passes on the read-only grants, so both must
 * be recorded before it. A mutex guards this shared state, while the two free functions at the end
 * work from their string arguments alone.
 */
#include "window/sandbox.hpp"

#include <fmt/core.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <filesystem>

#include "core/diagnostic.hpp"
#include "core/owners.hpp"

namespace ostrel::window {
namespace {

// What bubblewrap needs to do for a web process: a user namespace (which
// it makes by itself when not run as root), and new mount, PID, IPC, UTS
// and network namespaces with a fresh /proc. `true` is run inside.
constexpr std::array k_trial_arguments{
    "--unshare-pid",
    "--unshare-uts",
    "--unshare-ipc",
    "--unshare-net",
    "--die-with-parent",
    "--ro-bind",
    "/",
    "/",
    "--proc",
    "/proc",
    "--dev",
    "/dev",
    "true",
};

std::string read_all(int fd) {
  std::string text;
  std::array<char, 512> buffer{};
  for (;;) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      text.append(buffer.data(), static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return text;
    }
  }
}

std::string first_line(std::string text) {
  text = text.substr(0, text.find('\n'));
  return text.empty() ? "no message" : text;
}

}  // namespace

WebProcessSandbox::WebProcessSandbox(std::string bubblewrap) {
  std::vector<char*> argv{bubblewrap.data()};
  for (const char* argument : k_trial_arguments) argv.push_back(const_cast<char*>(argument));
  argv.push_back(nullptr);
  GError* error = nullptr;
  GPid pid = -1;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would reap the child itself and waitpid could not
  // report its status. Only stderr is piped, as it carries bubblewrap's reason for failing.
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDIN_FROM_DEV_NULL |
                                              G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_CLOEXEC_PIPES);
  if (g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, &pid, nullptr, nullptr,
                               &m_stderr, &error)) {
    m_pid = pid;
  } else {
    // Storing the failure as the result makes available() return before it touches the unset pid
    // and descriptor.
    m_result = fail(fmt::format("{} cannot be run: {}", bubblewrap, error ? error->message : "no reason given"));
    if (error) g_error_free(error);
  }
}

WebProcessSandbox::~WebProcessSandbox() {
  std::lock_guard lock(m_mutex);
  // Still set only when available() has not waited for the run; killing the child first keeps
  // waitpid from blocking on it.
  if (m_pid > 0) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
  if (m_stderr >= 0) close(m_stderr);
}

Result<void> WebProcessSandbox::available() {
  std::lock_guard lock(m_mutex);
  if (m_result) return *m_result;
  // Drained before waiting, since a child blocked on a full pipe would never exit.
  const std::string messages = read_all(m_stderr);
  close(m_stderr);
  m_stderr = -1;
  int status = 0;
  pid_t ended = -1;
  do {
    ended = waitpid(m_pid, &status, 0);
  } while (ended < 0 && errno == EINTR);
  // The pid is reaped and may be reused, so the destructor must not signal it.
  m_pid = -1;
  if (ended > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    m_result = Result<void>{};
  } else {
    m_result = fail(fmt::format("bubblewrap cannot make the sandbox here: {}", first_line(messages)));
  }
  return *m_result;
}

void WebProcessSandbox::refuse(std::string reason) {
  std::lock_guard lock(m_mutex);
  m_refusal = std::move(reason);
}

void WebProcessSandbox::grant_read_only(std::string path) {
  std::lock_guard lock(m_mutex);
  m_read_only.push_back(std::move(path));
}

void WebProcessSandbox::apply(WebKitWebContext* context) {
  // Called before the lock is taken, since available() locks the same non-recursive mutex.
  auto ok = available();
  if (std::lock_guard lock(m_mutex); ok && m_refusal) ok = fail(*m_refusal);
  if (!ok) {
    diagnostic(LogLevel::Warn, "web processes run without a sandbox: {}", ok.error().message);
    return;
  }
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  std::lock_guard lock(m_mutex);
  for (const auto& path : m_read_only) {
    // WebKitGTK refuses, loudly, a path that does not exist.
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) webkit_web_context_add_path_to_sandbox(context, path.c_str(), TRUE);
  }
  diagnostic(LogLevel::Info, "web processes run in bubblewrap's sandbox");
}

std::optional<std::string> wayland_obstacle(const char* wayland_display) {
  // A plain name such as wayland-0 is no obstacle; an absolute path is.
  if (!wayland_display || wayland_display[0] != '/') return std::nullopt;
  return fmt::format("WAYLAND_DISPLAY names the socket by its path ({}), which the sandbox cannot reach",
                     wayland_display);
}

std::optional<std::string> appimage_mount_of(const std::string& executable, const std::optional<std::string>& tmpdir) {
  const std::string prefix = tmpdir.value_or("/tmp") + "/.mount_";
  if (!executable.starts_with(prefix)) return std::nullopt;
  // With no TMPDIR, /tmp/.mount_App1/usr/bin/app gives /tmp/.mount_App1; an empty name, or no
  // slash after it, gives nothing.
  const auto end = executable.find('/', prefix.size());
  if (end == std::string::npos || end == prefix.size()) return std::nullopt;
  return executable.substr(0, end);
}

}  // namespace ostrel::window
