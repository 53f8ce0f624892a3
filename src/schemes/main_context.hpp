#pragma once
// Posting work to the main thread (the thread that runs the default
// GMainContext).
#include <glib.h>

#include <memory>
#include <utility>

namespace ostrel::schemes {

// Runs `job()` on the main thread: at once when the caller is that thread,
// otherwise from an idle source on the default context, in posting order.
// The job is destroyed on the main thread after it ran, or by the source's
// destroy notify if it never runs, so nothing leaks.
//
// g_main_context_invoke_full alone is not enough from a worker: when no thread
// owns the default context at that moment (before the loop starts), it would
// acquire the context and run the job on the worker itself.
template <class Job>
void run_on_main(Job job) {
  auto owned = std::make_unique<Job>(std::move(job));
  const auto run = [](gpointer data) -> gboolean {
    try {
      (*static_cast<Job*>(data))();
    } catch (...) {  // nothing may cross into GLib
    }
    return G_SOURCE_REMOVE;
  };
  const auto destroy = [](gpointer data) { delete static_cast<Job*>(data); };
  GMainContext* context = g_main_context_default();
  if (g_main_context_is_owner(context)) {
    g_main_context_invoke_full(context, G_PRIORITY_DEFAULT, run, owned.release(), destroy);
    return;
  }
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run, owned.release(), destroy);
  g_source_attach(source, context);
  g_source_unref(source);
}

}  // namespace ostrel::schemes
