#include "main/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

namespace nuvra::app {
namespace {

TEST(WorkerPool, RunsEveryJobOnce) {
  std::atomic<int> runs = 0;
  std::atomic<int> lost = 0;
  {
    WorkerPool pool(4);
    for (int i = 0; i < 200; ++i) {
      pool.submit(Job{[&] { ++runs; }, [&](const std::string&) { ++lost; }});
    }
    std::promise<void> last;
    pool.submit(Job{[&] { last.set_value(); }, nullptr});
    ASSERT_EQ(last.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
  // Jobs queued behind `last` may have run on other workers or been dropped at shutdown;
  // together they account for every job exactly once.
  EXPECT_EQ(runs + lost, 200);
}

TEST(WorkerPool, ShutdownHandsQueuedJobsToLostAndLetsTheRunningOneFinish) {
  WorkerPool pool(1);
  std::promise<void> started;
  std::promise<void> release;
  std::atomic<bool> first_finished = false;
  pool.submit(Job{[&] {
                    started.set_value();
                    release.get_future().wait();
                    first_finished = true;
                  },
                  nullptr});
  ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

  std::promise<std::string> second_lost;
  std::atomic<bool> second_ran = false;
  pool.submit(Job{[&] { second_ran = true; },
                  [&](const std::string& description) { second_lost.set_value(description); }});

  std::thread stopper([&] { pool.shutdown(); });
  auto lost_future = second_lost.get_future();
  ASSERT_EQ(lost_future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(lost_future.get(), JOB_CANCELLED);
  release.set_value();
  stopper.join();
  EXPECT_TRUE(first_finished);
  EXPECT_FALSE(second_ran);

  std::string late;
  pool.submit(Job{[] {}, [&](const std::string& description) { late = description; }});
  EXPECT_EQ(late, JOB_CANCELLED);
}

TEST(WorkerPool, StrayExceptionsBecomeLostAndTheWorkerLivesOn) {
  WorkerPool pool(1);
  std::promise<std::string> first;
  std::promise<std::string> second;
  pool.submit(Job{[] { throw std::runtime_error("boom"); },
                  [&](const std::string& description) { first.set_value(description); }});
  pool.submit(Job{[] { throw 42; },
                  [&](const std::string& description) { second.set_value(description); }});
  auto first_future = first.get_future();
  auto second_future = second.get_future();
  ASSERT_EQ(first_future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_EQ(second_future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(first_future.get(), std::string(JOB_PANICKED) + ": boom");
  EXPECT_EQ(second_future.get(), JOB_PANICKED);
}

TEST(Runtime, ATaskHandingABodyToAStoppedPoolIsToldSo) {
  Runtime runtime(1, 1);
  runtime.shutdown();
  std::string description;
  runtime.spawn_blocking(Job{[] {}, [&](const std::string& d) { description = d; }});
  EXPECT_EQ(description, JOB_CANCELLED);
}

}  // namespace
}  // namespace nuvra::app
