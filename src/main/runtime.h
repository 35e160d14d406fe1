// The asynchronous runtime of the command tasks: a few task workers that read a call's
// arguments and make its checks, and a larger blocking pool on which the bodies run, so
// a slow body never holds a task worker.
//
// Every job submitted is either run once or, when it can no longer run (the runtime
// shutting down before its turn, or a stray exception out of it), handed a description
// of that end through its `lost` callback, so the caller can still answer.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nuvra::app {

struct Job {
  std::function<void()> run;
  // Called instead of (or after a throwing) run, with the runtime's description of why the
  // job ended without a result. May be empty.
  std::function<void(const std::string& description)> lost;
};

// A fixed number of threads serving one FIFO queue.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t workers);
  // Same as shutdown().
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the job; after shutdown it is handed to `lost` at once, on the calling thread.
  void submit(Job job);
  // Stops taking jobs, hands every queued job to `lost`, waits for the running ones to end
  // and joins the threads. Idempotent; never call from one of the pool's own jobs.
  void shutdown();

 private:
  void worker_loop();

  struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Job> jobs;  // guarded by mutex
    bool closed = false;   // guarded by mutex
  } queue_;
  std::vector<std::thread> threads_;
};

// Descriptions given to `lost`.
inline constexpr const char* JOB_CANCELLED = "task was cancelled";
inline constexpr const char* JOB_PANICKED = "task panicked";

class Runtime {
 public:
  Runtime(std::size_t task_workers, std::size_t blocking_workers);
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

}  // namespace nuvra::app
