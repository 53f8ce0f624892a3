#include "app/loop_proxy.hpp"

#include <exception>

#include <utility>
#include "core/diagnostic.hpp"

namespace ostrel::app {

LoopProxy::LoopProxy(GMainContext* context) : m_context(context) {}

void LoopProxy::post(Task task) {
  bool schedule = false;
  {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(task));
    schedule = !std::exchange(m_scheduled, true);
  }
  // One idle source drains the whole queue, so the order of posting is the
  // order of running whatever GLib does with sources of equal priority. The
  // proxy lives for the whole process, so the source needs no destroy notify.
  if (schedule) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &LoopProxy::drain, this, nullptr);
    g_source_attach(source, m_context);
    g_source_unref(source);
  }
}

void LoopProxy::run_or_post(Task task) {
  if (on_main_thread()) {
    task();
  } else {
    post(std::move(task));
  }
}

gboolean LoopProxy::drain(gpointer self) {
  static_cast<LoopProxy*>(self)->run_queued();
  return G_SOURCE_REMOVE;
}

void LoopProxy::run_queued() {
  std::deque<Task> batch;
  {
    std::lock_guard lock(m_mutex);
    batch.swap(m_queue);
    m_scheduled = false;
  }
  for (auto& task : batch) {
    try {
      task();
    } catch (const std::exception& e) {
      diagnostic(LogLevel::Error, "{}", e.what());
    } catch (...) {
      diagnostic(LogLevel::Error, "posted task failed");
    }
  }
}

}  // namespace ostrel::app
