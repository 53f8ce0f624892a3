// The thread hop that every command run as a runtime task takes (the event,
// window and web view groups): from the GUI thread's scheme handler to a
// worker, and the answer back to the GUI thread, which alone may finish the
// scheme request. Measured through the shell's own Runtime and LoopProxy, and
// through the least that does the same: one thread waiting on a condition
// variable, answering with an idle source on the main context. Nothing runs on
// either side, so what is left is the cost of waking each thread.
//
// Prints the median microseconds per hop (GUI -> worker -> GUI) of each, in
// alternating rounds, and their ratio.
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "app/loop_proxy.hpp"
#include "app/runtime.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int k_rounds = 9;
constexpr int k_warm_up = 200;
constexpr int k_hops = 3000;

// Runs hops one after another on the default main context until `count` are
// done; `send` starts one and must call `done` on the main thread when it is
// back. Returns microseconds per hop.
template <class Send>
double time_hops(int count, Send&& send) {
  GMainContext* context = g_main_context_default();
  int left = count;
  bool finished = false;
  std::function<void()> next;
  next = [&] {
    if (--left < 0) {
      finished = true;
      return;
    }
    send(next);
  };
  const auto start = Clock::now();
  next();
  // next() sets finished from the callbacks this loop runs.
  while (!finished) g_main_context_iteration(context, TRUE);  // NOLINT(bugprone-infinite-loop)
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count;
}

// The shell's path: Runtime::spawn, then LoopProxy::post back.
double runtime_round(ostrel::app::Runtime& runtime, ostrel::app::LoopProxy& proxy, int count) {
  return time_hops(
      count, [&](std::function<void()>& done) { runtime.spawn([&proxy, &done] { proxy.post([&done] { done(); }); }); });
}

// The least that does the same: one waiting thread, an idle source back.
class BareWorker {
 public:
  BareWorker() : m_thread([this] { work(); }) {}
  ~BareWorker() {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_wake.notify_one();
  }
  BareWorker(const BareWorker&) = delete;
  BareWorker& operator=(const BareWorker&) = delete;

  void send(std::function<void()>* done) {
    {
      std::lock_guard lock(m_mutex);
      m_pending = done;
    }
    m_wake.notify_one();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()>* done = nullptr;
      {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_stopping || m_pending != nullptr; });
        if (m_stopping) return;
        done = std::exchange(m_pending, nullptr);
      }
      g_idle_add(
          [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
          },
          done);
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::function<void()>* m_pending = nullptr;
  bool m_stopping = false;
  std::jthread m_thread;
};

double bare_round(BareWorker& worker, int count) {
  return time_hops(count, [&](std::function<void()>& done) { worker.send(&done); });
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  ostrel::app::Runtime runtime(ostrel::app::Runtime::default_worker_count());
  ostrel::app::LoopProxy proxy(g_main_context_default());
  BareWorker bare;
  runtime_round(runtime, proxy, k_warm_up);
  bare_round(bare, k_warm_up);
  std::vector<double> ours;
  std::vector<double> theirs;
  for (int round = 0; round < k_rounds; ++round) {
    // Alternating which goes first, so drift of the machine hits both alike.
    if (round % 2 == 0) {
      ours.push_back(runtime_round(runtime, proxy, k_hops));
      theirs.push_back(bare_round(bare, k_hops));
    } else {
      theirs.push_back(bare_round(bare, k_hops));
      ours.push_back(runtime_round(runtime, proxy, k_hops));
    }
  }
  const double a = median(ours);
  const double b = median(theirs);
  std::printf(
      "  thread hop GUI -> worker -> GUI, nothing run (medians of %d rounds of %d): runtime and loop proxy "
      "%.1f us, one bare thread %.1f us, ratio %.3f\n",
      k_rounds, k_hops, a, b, a / b);
  return EXIT_SUCCESS;
}
