/*
 * Runs tasks in first-in, first-out order on a fixed set of threads, and tasks that may block on
 * detached threads of their own. The mutex guards the queue and the stop flag, and the condition
 * variable wakes workers when either changes. A task's exception is logged, since one leaving a
 * thread's function would end the process.
 */
#include "app/runtime.hpp"

#include <glib.h>

#include <exception>

#include "core/diagnostic.hpp"

namespace ostrel::app {

Runtime::Runtime(std::size_t workers) {
  if (workers == 0) workers = 1;
  m_workers.reserve(workers);
  try {
    for (std::size_t i = 0; i < workers; ++i) m_workers.emplace_back([this] { work(); });
  } catch (...) {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_wake.notify_all();
    // No destructor runs when the constructor throws, so the threads already started are joined
    // here. The stop flag must be set first, or this join would wait forever.
    m_workers.clear();
    throw;
  }
}

Runtime::~Runtime() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  // The jthreads join here; tasks still queued are dropped.
}

std::size_t Runtime::default_worker_count() {
  auto n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

void Runtime::spawn(Task task) {
  {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(task));
  }
  m_wake.notify_one();
}

void Runtime::spawn_blocking(Task task) {
  // Detached: the process may end while it runs, as it may with any task.
  std::thread([task = std::move(task)]() mutable {
    try {
      task();
    } catch (const std::exception& e) {
      diagnostic(LogLevel::Error, "{}", e.what());
    } catch (...) {
      diagnostic(LogLevel::Error, "blocking task failed");
    }
  }).detach();
}

void Runtime::work() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
      // Tested before the queue, so a worker leaves even while tasks are waiting.
      if (m_stopping) return;
      // Moved out under the lock but run after its release, so a task can call spawn itself.
      task = std::move(m_queue.front());
      m_queue.pop_front();
    }
    try {
      task();
    } catch (const std::exception& e) {
      diagnostic(LogLevel::Error, "{}", e.what());
    } catch (...) {
      diagnostic(LogLevel::Error, "background task failed");
    }
  }
}

}  // namespace ostrel::app
