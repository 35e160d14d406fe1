/*
 * Checks WorkerPool and Runtime against the rule that each job either runs once or reaches its
 * lost callback. CountingStarter injects a thread starter that counts starts and ends and can
 * refuse one start. HeldJobs makes jobs that block on one shared future until released, so a test
 * can keep workers busy and count how many entered. Waits use rig::eventually or ten-second future
 * timeouts, so a broken pool fails the test instead of hanging it.
 */
#include "main/runtime.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "main/commands.h"
#include "rig/poll.h"

namespace nuvra::main {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Starts real threads and counts them: how many were started and how many have ended.
// Refuses the start whose number (from 1) is `refused_start`, as a system out of threads.
struct CountingStarter {
  std::atomic<int> started = 0;
  // Incremented after body returns, so it counts workers whose loop has ended.
  std::atomic<int> ended = 0;
  int refused_start = 0;

  platform::ThreadStarter starter() {
    return [this](std::function<void()> body) {
      // The pre-increment numbers starts from 1; with refused_start left at 0 no start is refused.
      if (++started == refused_start) {
        // Thrown as std::system_error, which add_worker catches and turns into a JOB_NOT_STARTED
        // description.
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      return std::thread([this, body = std::move(body)] {
        body();
        ++ended;
      });
    };
  }
};

// Jobs that hold their worker until released; each counts its runs and its losses.
struct HeldJobs {
  std::promise<void> release;
  // Shared so every held job waits on the same future; one set_value on release lets all of them
  // go at once.
  std::shared_future<void> open = release.get_future().share();
  std::atomic<int> entered = 0;
  std::atomic<int> runs = 0;
  std::atomic<int> lost = 0;

  Job job() {
    return Job{[this] {
                 // entered counts before the wait and runs after it, so their difference is the
                 // number of workers still held.
                 ++entered;
                 open.wait();
                 ++runs;
               },
               [this](const std::string&) { ++lost; }};
  }
  bool all_entered(int count) {
    return rig::eventually(milliseconds(10000), [&] { return entered == count; });
  }
};

TEST(WorkerPool, RunsEveryJobOnce) {
  std::atomic<int> runs = 0;
  std::atomic<int> lost = 0;
  {
    WorkerPool pool(4);
    for (int i = 0; i < 200; ++i) {
      pool.submit(Job{[&] { ++runs; }, [&](const std::string&) { ++lost; }});
    }
    std::promise<void> last;
    // A null lost is allowed; tell_lost skips an empty callback.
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

  // shutdown runs on its own thread because it joins the held worker, which ends only after
  // release; it hands the queued job to lost before joining, so the description arrives while the
  // first job still runs.
  std::thread stopper([&] { pool.shutdown(); });
  auto lost_future = second_lost.get_future();
  ASSERT_EQ(lost_future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(lost_future.get(), JOB_CANCELLED);
  release.set_value();
  stopper.join();
  EXPECT_TRUE(first_finished);
  EXPECT_FALSE(second_ran);

  std::string late;
  // After shutdown, submit answers on the calling thread, so late is set before submit returns.
  pool.submit(Job{[] {}, [&](const std::string& description) { late = description; }});
  EXPECT_EQ(late, JOB_CANCELLED);
}

TEST(WorkerPool, StrayExceptionsBecomeLostAndTheWorkerLivesOn) {
  // With a ceiling of one, the same worker must take both jobs, so the second answer shows the
  // worker survived the first throw.
  WorkerPool pool(1);
  std::promise<std::string> first;
  std::promise<std::string> second;
  pool.submit(Job{[] { throw std::runtime_error("boom"); },
                  [&](const std::string& description) { first.set_value(description); }});
  // A throw that is not a std::exception gets the bare JOB_PANICKED, with no ": " suffix.
  pool.submit(Job{[] { throw 42; },
                  [&](const std::string& description) { second.set_value(description); }});
  auto first_future = first.get_future();
  auto second_future = second.get_future();
  ASSERT_EQ(first_future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_EQ(second_future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(first_future.get(), std::string(JOB_PANICKED) + ": boom");
  EXPECT_EQ(second_future.get(), JOB_PANICKED);
}

// A job that finds every worker busy gets a new thread, up to the ceiling; past it, jobs
// wait for the next free worker.
TEST(WorkerPool, GrowsByOneThreadPerBusyJobUpToItsCeiling) {
  struct Row {
    std::size_t ceiling;
    int jobs;
    int threads;
  };
  // Ceiling 8 with 3 jobs: each submit finds no idle worker free for it and starts one, giving 3
  // threads. Ceiling 3 with 5 jobs: the first three start threads, and the last two wait in the
  // queue, so only 3 enter before release.
  for (const Row row : {Row{8, 3, 3}, Row{3, 5, 3}}) {
    CountingStarter threads;
    HeldJobs held;
    // A 60 s idle end keeps workers alive during the test, so started counts only growth.
    WorkerPool pool(row.ceiling, seconds(60), threads.starter());
    for (int i = 0; i < row.jobs; ++i) pool.submit(held.job());
    ASSERT_TRUE(held.all_entered(row.threads)) << row.ceiling;
    EXPECT_EQ(threads.started, row.threads) << row.ceiling;
    EXPECT_EQ(held.entered, row.threads) << row.ceiling;
    held.release.set_value();
    EXPECT_TRUE(rig::eventually(milliseconds(10000), [&] { return held.runs == row.jobs; }));
    // Still equal after release: the queued jobs ran on existing workers, not on new threads.
    EXPECT_EQ(threads.started, row.threads) << row.ceiling;
    pool.shutdown();
    // shutdown joins every thread, so the ended count is final here.
    EXPECT_EQ(threads.ended, row.threads) << row.ceiling;
    EXPECT_EQ(held.lost, 0) << row.ceiling;
  }
}

TEST(WorkerPool, AnIdleWorkerEndsAndALaterJobGetsANewOne) {
  CountingStarter threads;
  // A 20 ms idle end lets the only worker end soon after its job.
  WorkerPool pool(4, milliseconds(20), threads.starter());
  std::atomic<int> runs = 0;
  pool.submit(Job{[&] { ++runs; }, nullptr});
  ASSERT_TRUE(rig::eventually(milliseconds(10000), [&] { return threads.ended == 1; }));
  EXPECT_EQ(runs, 1);
  pool.submit(Job{[&] { ++runs; }, nullptr});
  EXPECT_TRUE(rig::eventually(milliseconds(10000), [&] { return runs == 2; }));
  // Two starts show the second job got a fresh thread, because the first worker had ended.
  EXPECT_EQ(threads.started, 2);
}

TEST(WorkerPool, AJobWithNoThreadToRunOnIsLostAtOnceAndThePoolServesTheNext) {
  CountingStarter threads;
  // The second start is refused: the first job holds worker one, so the second submit needs a new
  // thread.
  threads.refused_start = 2;
  HeldJobs held;
  WorkerPool pool(8, seconds(60), threads.starter());
  pool.submit(held.job());
  ASSERT_TRUE(held.all_entered(1));

  std::string description;
  bool ran = false;
  pool.submit(Job{[&] { ran = true; }, [&](const std::string& d) { description = d; }});
  // Answered on the submitting thread, before submit returns.
  EXPECT_EQ(description,
            std::string(JOB_NOT_STARTED) + ": " +
                std::make_error_code(std::errc::resource_unavailable_try_again).message());

  // This submit again needs a thread; start number 3 succeeds, showing the refused start left the
  // pool usable.
  pool.submit(held.job());
  ASSERT_TRUE(held.all_entered(2));
  held.release.set_value();
  pool.shutdown();
  EXPECT_FALSE(ran);
  EXPECT_EQ(held.runs, 2);
  EXPECT_EQ(held.lost, 0);
}

// Slow bodies (a fetch to a slow host, a VPN call queued on the helper link) never make a
// later call wait: the process's runtime answers a quick call while forty bodies block.
TEST(Runtime, AQuickCallIsAnsweredWhileFortyBodiesBlock) {
  constexpr int BLOCKED = 40;
  // Built with the process's own counts, so the test checks the configuration the program really
  // uses.
  Runtime runtime(PROCESS_TASK_WORKERS, PROCESS_BLOCKING_CEILING);
  std::promise<void> release;
  std::shared_future<void> open = release.get_future().share();
  std::array<std::atomic<int>, BLOCKED + 1> answers{};
  std::atomic<int> lost = 0;
  // As a command task does: the task hands its body to the blocking pool.
  auto call = [&](int index, std::function<void()> body) {
    // The task job only forwards the body, so the blocking bodies hold blocking threads rather
    // than task workers.
    runtime.spawn(Job{[&, index, body] {
                        runtime.spawn_blocking(Job{[&, index, body] {
                                                     body();
                                                     ++answers[index];
                                                   },
                                                   [&](const std::string&) { ++lost; }});
                      },
                      [&](const std::string&) { ++lost; }});
  };
  for (int i = 0; i < BLOCKED; ++i) call(i, [open] { open.wait(); });
  std::promise<void> quick;
  call(BLOCKED, [&] { quick.set_value(); });

  EXPECT_EQ(quick.get_future().wait_for(seconds(10)), std::future_status::ready);
  // None of the blocked calls has answered yet, because their bodies still wait on open.
  for (int i = 0; i < BLOCKED; ++i) EXPECT_EQ(answers[i], 0) << i;
  release.set_value();
  EXPECT_TRUE(rig::eventually(milliseconds(10000), [&] {
    for (const auto& count : answers) {
      if (count == 0) return false;
    }
    return true;
  }));
  runtime.shutdown();
  for (int i = 0; i <= BLOCKED; ++i) EXPECT_EQ(answers[i], 1) << i;
  EXPECT_EQ(lost, 0);
}

TEST(Runtime, ATaskHandingABodyToAStoppedPoolIsToldSo) {
  Runtime runtime(1, 1);
  // Runtime::shutdown stops both pools, so a body handed to the blocking pool afterwards gets
  // JOB_CANCELLED on the calling thread.
  runtime.shutdown();
  std::string description;
  runtime.spawn_blocking(Job{[] {}, [&](const std::string& d) { description = d; }});
  EXPECT_EQ(description, JOB_CANCELLED);
}

}  // namespace
}  // namespace nuvra::main
