#pragma once
// The asynchronous runtime: a fixed pool of worker threads running detached
// tasks. The shell's background work (the update check and download, the
// asynchronous command handlers) is blocking I/O through libcurl or waits for
// the main thread, so a plain pool serves; a reactor library would add a
// second event-loop model next to GLib's without removing any code here.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrel::app {

class Runtime {
 public:
  using Task = std::move_only_function<void()>;

  // Starts `workers` threads (at least one). Throws std::system_error when a
  // thread cannot be started.
  explicit Runtime(std::size_t workers);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `task` on a worker, detached: nobody awaits it.
  void spawn(Task task);
  // Runs `task`, which may block for a long time (network I/O without a time
  // limit), on a thread of its own started for it, so it never holds one of
  // the workers that the page's commands need. Throws std::system_error when
  // the thread cannot be started.
  void spawn_blocking(Task task);
  [[nodiscard]] std::size_t worker_count() const { return m_workers.size(); }

  [[nodiscard]] static std::size_t default_worker_count();

 private:
  void work();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Task> m_queue;
  bool m_stopping = false;
  std::vector<std::jthread> m_workers;
};

}  // namespace ostrel::app
