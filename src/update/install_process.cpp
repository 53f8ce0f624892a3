/*
 * Starts a program with posix_spawn, joins one of its standard streams to a pipe where asked, and
 * waits for it to end. The functions that use a pipe share one order: make it, record the child's
 * descriptors in FileActions, spawn, close the child's end in this process, move the data, then
 * wait. That order matters, because a pipe end left open here would hide the end of the data from
 * a reader, or the loss of the reader from a writer.
 */
#include "update/install_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <ctime>

#include "core/error.hpp"
#include "update/install_detail.hpp"

extern char** environ;

namespace ostrel::update::detail {
namespace {

// The steps the child takes on its descriptors before the program starts. The first failure stays
// in m_status and turns later steps into no-ops, so callers add steps unchecked and spawn()
// reports the error.
class FileActions {
 public:
  FileActions() { m_status = posix_spawn_file_actions_init(&m_actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  ~FileActions() {
    if (m_status == 0) posix_spawn_file_actions_destroy(&m_actions);
  }
  // The copy at `target` stays open across exec, although both pipe ends are marked close-on-exec.
  void dup_to(int fd, int target) {
    if (m_status == 0) m_status = posix_spawn_file_actions_adddup2(&m_actions, fd, target);
  }
  void discard(int target) {
    if (m_status == 0) m_status = posix_spawn_file_actions_addopen(&m_actions, target, "/dev/null", O_WRONLY, 0);
  }
  [[nodiscard]] int status() const { return m_status; }
  [[nodiscard]] const posix_spawn_file_actions_t* get() const { return &m_actions; }

 private:
  posix_spawn_file_actions_t m_actions{};
  int m_status = 0;
};

std::expected<pid_t, int> spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
                                const FileActions& actions) {
  if (actions.status() != 0) return std::unexpected(actions.status());
  const std::string name = program.filename().string();
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int err = posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
  if (err != 0) return std::unexpected(err);
  return pid;
}

std::expected<bool, int> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(errno);
  }
  // A program ended by a signal counts as false, like a nonzero exit status.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::expected<std::array<UniqueFd, 2>, int> make_pipe() {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) return std::unexpected(errno);
  return std::array<UniqueFd, 2>{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Writes the buffers while SIGPIPE is held back, so that a reader that has
// already gone away shows up as EPIPE instead of ending this process.
int write_without_sigpipe(int fd, std::array<iovec, 2> parts) {
  sigset_t pipe_only;
  sigset_t previous;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  // A SIGPIPE that was already waiting is not this write's own and must still be there afterwards.
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);

  int result = 0;
  std::size_t index = 0;
  while (index < parts.size()) {
    if (parts[index].iov_len == 0) {
      ++index;
      continue;
    }
    ssize_t written = ::writev(fd, &parts[index], static_cast<int>(parts.size() - index));
    if (written < 0) {
      if (errno == EINTR) continue;
      result = errno;
      break;
    }
    // A short write can end inside either buffer. With 5 secret bytes and the line feed, a write
    // of 3 leaves index 0 with 2 bytes to go; a following write of 3 passes both buffers and ends
    // the loop.
    auto left = static_cast<std::size_t>(written);
    while (index < parts.size() && left >= parts[index].iov_len) left -= parts[index++].iov_len;
    if (index < parts.size()) {
      parts[index].iov_base = static_cast<char*>(parts[index].iov_base) + left;
      parts[index].iov_len -= left;
    }
  }

  // The failed write left a SIGPIPE pending on this thread; it is taken off here, since restoring
  // the mask could otherwise deliver it.
  if (result == EPIPE && !was_pending) {
    const timespec no_wait{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

}  // namespace

std::optional<std::filesystem::path> find_program(std::string_view name, const std::optional<std::string>& path_value) {
  // A PATH that is set but empty finds nothing; the default applies only when it is unset.
  std::string_view dirs = path_value ? std::string_view(*path_value) : std::string_view("/bin:/usr/bin");
  while (true) {
    auto colon = dirs.find(':');
    auto dir = dirs.substr(0, colon);
    if (!dir.empty()) {
      auto candidate = std::filesystem::path(dir) / name;
      struct stat info {};
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

std::expected<bool, int> run_inheriting(const std::filesystem::path& program, const std::vector<std::string>& args) {
  FileActions actions;
  auto pid = OSTREL_TRY(spawn(program, args, actions));
  return wait_for(pid);
}

std::expected<bool, int> run_capturing(const std::filesystem::path& program, const std::vector<std::string>& args,
                                       SecretBytes& output) {
  auto pipe = OSTREL_TRY(make_pipe());
  auto& [read_end, write_end] = pipe;
  FileActions actions;
  actions.dup_to(write_end.get(), STDOUT_FILENO);
  auto pid = spawn(program, args, actions);
  // The child has its own copy; with this one still open, the read below would never see the end
  // of the output.
  write_end.reset();
  if (!pid) return std::unexpected(pid.error());

  std::array<char, 512> chunk{};
  for (;;) {
    ssize_t got = ::read(read_end.get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    output.append(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
  }
  // The output may be a password, and the last chunks read would otherwise stay on the stack.
  sodium_memzero(chunk.data(), chunk.size());
  read_end.reset();
  return wait_for(*pid);
}

std::expected<bool, int> run_with_secret_input(const std::filesystem::path& program,
                                               const std::vector<std::string>& args, std::string_view secret) {
  auto pipe = OSTREL_TRY(make_pipe());
  auto& [read_end, write_end] = pipe;
  FileActions actions;
  actions.dup_to(read_end.get(), STDIN_FILENO);
  actions.discard(STDOUT_FILENO);
  actions.discard(STDERR_FILENO);
  auto pid = spawn(program, args, actions);
  // With no read end left here, a child that exits early makes the write fail with EPIPE instead
  // of blocking.
  read_end.reset();
  if (!pid) return std::unexpected(pid.error());

  char line_feed = '\n';
  int write_error = write_without_sigpipe(
      write_end.get(), {iovec{const_cast<char*>(secret.data()), secret.size()}, iovec{&line_feed, 1}});
  write_end.reset();
  // The child is waited for even after a failed write, so that it does not stay behind as a
  // zombie.
  auto waited = wait_for(*pid);
  if (write_error != 0) return std::unexpected(write_error);
  return waited;
}

}  // namespace ostrel::update::detail
