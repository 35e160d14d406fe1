#include "main/runtime.h"

#include <exception>
#include <utility>

namespace nuvra::app {
namespace {

void tell_lost(Job& job, const std::string& description) {
  if (job.lost) job.lost(description);
}

// The thread entry's catch-all: a stray exception becomes an answer, never a crash.
void run_guarded(Job& job) {
  try {
    job.run();
  } catch (const std::exception& error) {
    tell_lost(job, std::string(JOB_PANICKED) + ": " + error.what());
  } catch (...) {
    tell_lost(job, JOB_PANICKED);
  }
}

}  // namespace

WorkerPool::WorkerPool(std::size_t workers) {
  threads_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { worker_loop(); });
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::submit(Job job) {
  {
    std::lock_guard lock(queue_.mutex);
    if (!queue_.closed) {
      queue_.jobs.push_back(std::move(job));
      queue_.ready.notify_one();
      return;
    }
  }
  tell_lost(job, JOB_CANCELLED);
}

void WorkerPool::shutdown() {
  std::deque<Job> dropped;
  {
    std::lock_guard lock(queue_.mutex);
    queue_.closed = true;
    dropped.swap(queue_.jobs);
  }
  queue_.ready.notify_all();
  for (Job& job : dropped) tell_lost(job, JOB_CANCELLED);
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void WorkerPool::worker_loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(queue_.mutex);
      queue_.ready.wait(lock, [this] { return queue_.closed || !queue_.jobs.empty(); });
      if (queue_.jobs.empty()) return;
      job = std::move(queue_.jobs.front());
      queue_.jobs.pop_front();
    }
    run_guarded(job);
  }
}

Runtime::Runtime(std::size_t task_workers, std::size_t blocking_workers)
    : tasks_(task_workers), blocking_(blocking_workers) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  tasks_.shutdown();
  blocking_.shutdown();
}

}  // namespace nuvra::app
