// The blocking pool at the end of a process: it stops taking jobs, drops
// those still queued and returns only once the running ones have ended.

#include "shell/blocking_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "models/sign_in_test_support.hpp"

namespace studio {
namespace {

TEST(BlockingPool, ShuttingDownLetsTheRunningJobEndAndRunsNoOther) {
  BlockingPool pool{1, std::chrono::seconds(10)};
  std::promise<void> running;
  std::promise<void> release;
  std::atomic<bool> first_ended = false;
  std::atomic<int> others_run = 0;
  ASSERT_TRUE(pool.submit([&] {
    running.set_value();
    release.get_future().wait();
    first_ended = true;
  }));
  running.get_future().wait();
  ASSERT_TRUE(pool.submit([&] { ++others_run; }));  // queued behind it: the pool has one thread

  std::atomic<bool> ended_at_return = false;
  std::thread ending([&] {
    pool.shut_down();
    ended_at_return = first_ended.load();
  });
  // Once shutting down, the pool refuses jobs; until then a job submitted here just waits in the queue.
  EXPECT_TRUE(test::eventually([&] { return !pool.submit([&] { ++others_run; }); }));
  release.set_value();
  ending.join();

  EXPECT_TRUE(ended_at_return);
  EXPECT_EQ(others_run, 0);
  EXPECT_EQ(pool.thread_count(), 0u);
  EXPECT_FALSE(pool.submit([&] { ++others_run; }));
  EXPECT_EQ(others_run, 0);
}

}  // namespace
}  // namespace studio
