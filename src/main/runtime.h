// The asynchronous runtime of the command tasks: a few task workers that read a call's
// arguments and make its checks, and a blocking pool on which the bodies run, so a slow
// body never holds a task worker.
//
// Every job submitted is either run once or, when it can no longer run (the runtime
// shutting down before its turn, no thread to run it on, or a stray exception out of it),
// handed a description of that end through its `lost` callback, so the caller can still
// answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "platform/thread_start.h"

namespace nuvra::main {

struct Job {
  std::function<void()> run;
  // Called instead of (or after a throwing) run, with the runtime's description of why the
  // job ended without a result. May be empty.
  std::function<void(const std::string& description)> lost;
};

// How long a worker with nothing to do waits for a job before it ends.
inline constexpr std::chrono::milliseconds DEFAULT_IDLE_END = std::chrono::seconds(10);

// Threads serving one FIFO queue. A job that finds no idle worker gets a new thread, up to
// `ceiling` threads; past the ceiling it waits in the queue for the next free worker. A
// worker left idle for `idle_end` ends, so a burst of slow jobs leaves no threads behind.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t ceiling, std::chrono::milliseconds idle_end = DEFAULT_IDLE_END,
                      platform::ThreadStarter start_thread = nullptr);
  // Same as shutdown().
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the job. It is handed to `lost` at once, on the calling thread, after shutdown
  // or when it needs a new thread and the system refuses to start one.
  void submit(Job job);
  // Stops taking jobs, hands every queued job to `lost`, waits for the running ones to end
  // and joins the threads. Idempotent; never call from one of the pool's own jobs.
  void shutdown();

 private:
  // Starts one more worker, counted idle; the caller holds `mutex_`. Fails with the
  // description for `lost` when the system refuses a thread.
  Status add_worker();
  void worker_loop();
  // Joins the workers that have ended on their own.
  void join_finished();

  const std::size_t ceiling_;
  const std::chrono::milliseconds idle_end_;
  const platform::ThreadStarter start_thread_;

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;                         // guarded by mutex_
  bool closed_ = false;                          // guarded by mutex_
  std::size_t idle_ = 0;                         // workers not running a job; guarded by mutex_
  std::map<std::thread::id, std::thread> live_;  // guarded by mutex_
  std::vector<std::thread> finished_;            // ended, not yet joined; guarded by mutex_
};

// Descriptions given to `lost`.
inline constexpr const char* JOB_CANCELLED = "task was cancelled";
inline constexpr const char* JOB_PANICKED = "task panicked";
// Followed by ": " and the system's reason.
inline constexpr const char* JOB_NOT_STARTED = "task could not start";

class Runtime {
 public:
  // At most `task_workers` task threads and `blocking_ceiling` blocking threads.
  Runtime(std::size_t task_workers, std::size_t blocking_ceiling);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // A command task: reads arguments and decides, then hands its body to spawn_blocking.
  void spawn(Job job) { tasks_.submit(std::move(job)); }
  void spawn_blocking(Job job) { blocking_.submit(std::move(job)); }

  // Task workers first, so no task hands a body to a pool already stopped without being
  // told so through its `lost`.
  void shutdown();

 private:
  WorkerPool tasks_;
  WorkerPool blocking_;
};

}  // namespace nuvra::main
