/*
 * Tests handing tasks from any thread to the one that iterates a GLib main context. Each test
 * marks its own thread as the main one, posts tasks, and then drives the context itself with
 * spin(), so nothing queued runs before the test wants it to.
 */
#include "app/loop_proxy.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "test_deadline.hpp"

namespace ostrel::app {
namespace {

// Iterates `context` until `done` or the test deadline has passed.
void spin(GMainContext* context, const std::function<bool()>& done) {
  // FALSE keeps the iteration from blocking when nothing is ready, so the deadline is still
  // checked if a task never arrives.
  const auto deadline = std::chrono::steady_clock::now() + test::k_deadline;
  while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(context, FALSE);
}

// Every test gets a context of its own, so no source is left over from another test. It is popped
// as the thread's default before the reference is dropped, in reverse order of set-up.
class LoopProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context = g_main_context_new();
    g_main_context_push_thread_default(context);
  }
  void TearDown() override {
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }
  GMainContext* context = nullptr;
};

TEST_F(LoopProxyTest, TasksPostedFromManyThreadsRunOnTheMainThreadInPostingOrderPerThread) {
  LoopProxy proxy(context);
  proxy.set_main_thread();
  constexpr int k_threads = 8, k_per_thread = 500;
  // Sized up front and written only by tasks on the main thread, so the inner vectors need no
  // lock. A task that ran elsewhere would set off_main.
  std::vector<std::vector<int>> seen(k_threads);
  std::atomic<int> ran{0};
  std::atomic<bool> off_main{false};
  std::vector<std::thread> threads;
  threads.reserve(k_threads);
  for (int t = 0; t < k_threads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < k_per_thread; ++i)
        proxy.post([&, t, i] {
          if (!proxy.on_main_thread()) off_main = true;
          seen[static_cast<std::size_t>(t)].push_back(i);
          ++ran;
        });
    });
  }
  // After the joins all 8 * 500 = 4000 tasks are posted. Order is checked per poster only, as the
  // threads interleave freely.
  for (auto& th : threads) th.join();
  spin(context, [&] { return ran == k_threads * k_per_thread; });
  ASSERT_EQ(ran, k_threads * k_per_thread);
  EXPECT_FALSE(off_main);
  for (const auto& v : seen) {
    ASSERT_EQ(v.size(), static_cast<std::size_t>(k_per_thread));
    for (int i = 0; i < k_per_thread; ++i) ASSERT_EQ(v[static_cast<std::size_t>(i)], i);
  }
}

TEST_F(LoopProxyTest, PostingNeverRunsInlineAndTasksPostedByTasksRunAfterTheQueue) {
  LoopProxy proxy(context);
  proxy.set_main_thread();
  std::vector<int> order;
  // When the first task posts 3, 2 is already waiting, so the nested task comes last. An inline
  // run would give 1, 3, 2.
  proxy.post([&] {
    order.push_back(1);
    proxy.post([&] { order.push_back(3); });
  });
  proxy.post([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());
  spin(context, [&] { return order.size() == 3; });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(LoopProxyTest, RunOrPostRunsAtOnceOnlyOnTheMainThread) {
  LoopProxy proxy(context);
  proxy.set_main_thread();
  bool ran = false;
  proxy.run_or_post([&] { ran = true; });
  EXPECT_TRUE(ran);
  std::atomic<bool> ran_elsewhere{false};
  // Joining first means the post is complete, so the flag is still false because the task is
  // queued, not because the thread is late.
  std::thread([&] { proxy.run_or_post([&] { ran_elsewhere = true; }); }).join();
  EXPECT_FALSE(ran_elsewhere);
  spin(context, [&] { return ran_elsewhere.load(); });
  EXPECT_TRUE(ran_elsewhere);
}

TEST_F(LoopProxyTest, AThrowingTaskDoesNotStopTheOthers) {
  LoopProxy proxy(context);
  proxy.set_main_thread();
  bool after = false;
  // The exception must be caught inside the proxy for the next task to get its turn.
  proxy.post([] { throw std::runtime_error("boom"); });
  proxy.post([&] { after = true; });
  spin(context, [&] { return after; });
  EXPECT_TRUE(after);
}

}  // namespace
}  // namespace ostrel::app
