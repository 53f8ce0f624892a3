/*
 * Tests a pool of worker threads with a separate path for tasks that block. Promises signal
 * progress, so the tests wait for an event with a generous limit instead of sleeping, and thread
 * ids show where a task ran.
 */
#include "app/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>

#include "test_deadline.hpp"

namespace ostrel::app {
namespace {

TEST(Runtime, RunsEveryTaskOnItsWorkers) {
  Runtime runtime(4);
  EXPECT_EQ(runtime.worker_count(), 4u);
  constexpr int k_tasks = 1000;
  std::atomic<int> done{0};
  std::mutex m;
  std::set<std::thread::id> ids;
  std::promise<void> all;
  for (int i = 0; i < k_tasks; ++i)
    runtime.spawn([&] {
      {
        std::lock_guard lock(m);
        ids.insert(std::this_thread::get_id());
      }
      // The atomic increment gives each task a different number, so exactly one sees 1000 and sets
      // the promise, which would throw if set twice. Every insert precedes its increment, so ids
      // is complete when the wait ends and can be read without the lock.
      if (++done == k_tasks) all.set_value();
    });
  ASSERT_EQ(all.get_future().wait_for(test::k_deadline), std::future_status::ready);
  EXPECT_FALSE(ids.contains(std::this_thread::get_id()));
  EXPECT_LE(ids.size(), 4u);
}

TEST(Runtime, ABlockedTaskDoesNotStopTheOtherWorkersAndThrowingTasksAreContained) {
  Runtime runtime(2);
  std::promise<void> release;
  // A shared future can be copied into the closure, so the task owns its own handle to wait on.
  auto released = release.get_future().share();
  // Occupies one of the two workers, which leaves the throwing task and the one after it to the
  // other. That worker must therefore survive the exception.
  runtime.spawn([released] { released.wait(); });
  runtime.spawn([] { throw std::runtime_error("task failure"); });
  std::promise<void> ran;
  runtime.spawn([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(test::k_deadline), std::future_status::ready);
  release.set_value();
}

TEST(Runtime, ABlockingTaskNeverHoldsTheOnlyWorker) {
  Runtime runtime(1);
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<std::thread::id> blocking_thread;
  // With a single worker, the task spawned below can finish only if this one waits on some other
  // thread. The ids compared at the end confirm it.
  runtime.spawn_blocking([released, &blocking_thread] {
    blocking_thread.set_value(std::this_thread::get_id());
    released.wait();
  });
  std::promise<std::thread::id> worker_thread;
  runtime.spawn([&] { worker_thread.set_value(std::this_thread::get_id()); });
  auto worker = worker_thread.get_future();
  ASSERT_EQ(worker.wait_for(test::k_deadline), std::future_status::ready) << "a blocked task starved the pool";
  EXPECT_NE(worker.get(), blocking_thread.get_future().get());
  release.set_value();
}

TEST(Runtime, ZeroWorkersStillMeansOne) {
  Runtime runtime(0);
  EXPECT_EQ(runtime.worker_count(), 1u);
  EXPECT_GE(Runtime::default_worker_count(), 1u);
}

}  // namespace
}  // namespace ostrel::app
