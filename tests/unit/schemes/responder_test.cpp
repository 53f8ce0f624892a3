/*
 * Checks that an answer is delivered at most once and that posted jobs run on the thread that owns
 * the default GLib main context. Counters inside the callbacks show how often and where they ran.
 * The job tests drive the context by hand, since no main loop runs here.
 */
#include "schemes/responder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "schemes/main_context.hpp"

namespace ostrel::schemes {
namespace {

TEST(Responder, DeliversOnceAndIgnoresLaterCalls) {
  int calls = 0;
  int status = 0;
  auto responder = Responder::with_callback([&](const Answer& a) {
    ++calls;
    status = a.status;
  });
  EXPECT_TRUE(responder.pending());
  responder.respond(Answer{204, {}, {}});
  responder.respond(Answer{500, {}, {}});
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(status, 204);
  EXPECT_FALSE(responder.pending());
}

TEST(Responder, MovesItsAnswerPathAndDropsWithoutAnswering) {
  int calls = 0;
  {
    auto first = Responder::with_callback([&](const Answer&) { ++calls; });
    Responder second = std::move(first);
    EXPECT_FALSE(first.pending());  // NOLINT(bugprone-use-after-move): moved-from state is defined
    // Responding through the moved-from object does nothing; the callback now belongs to second.
    first.respond({});
    EXPECT_EQ(calls, 0);
    Responder third;
    third = std::move(second);
    EXPECT_TRUE(third.pending());
  }
  EXPECT_EQ(calls, 0);  // dropped unanswered: the callback is never called
}

TEST(Responder, ConcurrentCallsDeliverExactlyOnce) {
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> calls{0};
    auto responder = Responder::with_callback([&](const Answer&) { ++calls; });
    // The threads spin on go until all eight exist, so their respond calls overlap as closely as
    // possible.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    threads.reserve(8);
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&, i] {
        while (!go) std::this_thread::yield();
        responder.respond(Answer{200 + i, {}, {}});
      });
    }
    go = true;
    for (auto& t : threads) t.join();
    // No context is iterated after the joins, so the callback must already have run by now.
    EXPECT_EQ(calls.load(), 1);
  }
}

void iterate_until(const std::atomic<int>& counter, int value) {
  // Iterates without blocking and gives up after 100000 rounds, so a lost job fails the caller's
  // expectation and does not hang the test.
  for (int i = 0; i < 100000 && counter.load() < value; ++i) g_main_context_iteration(nullptr, FALSE);
}

TEST(RunOnMain, WorkerJobsRunOnTheMainThreadInPostingOrder) {
  const auto main_id = std::this_thread::get_id();
  std::vector<int> order;
  std::vector<std::thread::id> ran_on;
  std::atomic<int> done{0};
  // Nobody iterates the default context while the worker posts: the jobs must
  // wait for the main thread instead of running on the worker.
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) {
      run_on_main([&, i] {
        order.push_back(i);
        ran_on.push_back(std::this_thread::get_id());
        ++done;
      });
    }
  });
  worker.join();
  // The default context has no owner here, so a worker could acquire it and run jobs itself, as
  // g_main_context_invoke would. Zero shows that it did not.
  EXPECT_EQ(done.load(), 0);
  iterate_until(done, 100);
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  for (const auto& id : ran_on) EXPECT_EQ(id, main_id);
}

TEST(RunOnMain, RunsAtOnceOnTheOwningThreadAndFreesEveryJob) {
  auto token = std::make_shared<int>(0);
  // Owning the context makes this the thread where run_on_main may call the job directly, so ran
  // is true without any iteration.
  ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
  bool ran = false;
  run_on_main([&ran, token] { ran = true; });
  EXPECT_TRUE(ran);
  g_main_context_release(g_main_context_default());
  EXPECT_EQ(token.use_count(), 1);  // the job (and its captures) is gone

  std::atomic<int> done{0};
  // Both the thread's function and the job hold a copy of token; a count of 1 afterwards means
  // both were destroyed.
  std::thread([&, token] { run_on_main([&done, token] { ++done; }); }).join();
  iterate_until(done, 1);
  EXPECT_EQ(done.load(), 1);
  EXPECT_EQ(token.use_count(), 1);
}

}  // namespace
}  // namespace ostrel::schemes
