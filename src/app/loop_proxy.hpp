#pragma once
// The event-loop proxy: any thread posts closures that the main thread runs,
// in posting order, on the default GLib main context.
#include <glib.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ostrel::app {

class LoopProxy {
 public:
  using Task = std::move_only_function<void()>;

  explicit LoopProxy(GMainContext* context);
  LoopProxy(const LoopProxy&) = delete;
  LoopProxy& operator=(const LoopProxy&) = delete;

  // Queues `task` for the main thread. Never runs it inline, so a caller on
  // the main thread may hold locks the task takes.
  void post(Task task);
  // Runs `task` now when called on the main thread, else posts it.
  void run_or_post(Task task);

  void set_main_thread() { m_main_thread = std::this_thread::get_id(); }
  [[nodiscard]] bool on_main_thread() const { return std::this_thread::get_id() == m_main_thread; }
  [[nodiscard]] GMainContext* context() const { return m_context; }

 private:
  static gboolean drain(gpointer self);
  void run_queued();

  GMainContext* m_context;
  std::thread::id m_main_thread = std::this_thread::get_id();
  std::mutex m_mutex;
  std::deque<Task> m_queue;
  bool m_scheduled = false;
};

}  // namespace ostrel::app
