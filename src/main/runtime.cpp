#include "main/runtime.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

namespace nuvra::main {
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

WorkerPool::WorkerPool(std::size_t ceiling, std::chrono::milliseconds idle_end,
                       platform::ThreadStarter start_thread)
    : ceiling_(std::max<std::size_t>(ceiling, 1)),
      idle_end_(idle_end),
      start_thread_(start_thread ? std::move(start_thread)
                                 : platform::ThreadStarter(platform::start_system_thread)) {}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::submit(Job job) {
  join_finished();
  Status queued = Ok{};
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      queued = Error{JOB_CANCELLED};
    } else if (idle_ <= jobs_.size() && live_.size() < ceiling_) {
      // Each idle worker will take one queued job; this one would wait behind busy ones.
      queued = add_worker();
    }
    if (queued) {
      jobs_.push_back(std::move(job));
      ready_.notify_one();
      return;
    }
  }
  tell_lost(job, queued.error());
}

Status WorkerPool::add_worker() {
  // The new thread first needs mutex_, held here, so it is in live_ before it can look.
  try {
    std::thread thread = start_thread_([this] { worker_loop(); });
    const std::thread::id id = thread.get_id();
    live_.emplace(id, std::move(thread));
  } catch (const std::system_error& error) {
    return Error{std::string(JOB_NOT_STARTED) + ": " + error.what()};
  }
  ++idle_;
  return Ok{};
}

void WorkerPool::shutdown() {
  std::deque<Job> dropped;
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(jobs_);
    threads.swap(finished_);
    for (auto& [id, thread] : live_) threads.push_back(std::move(thread));
    live_.clear();
  }
  ready_.notify_all();
  for (Job& job : dropped) tell_lost(job, JOB_CANCELLED);
  for (std::thread& thread : threads) thread.join();
}

void WorkerPool::join_finished() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(finished_);
  }
  for (std::thread& thread : threads) thread.join();
}

void WorkerPool::worker_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    const bool woken =
        ready_.wait_for(lock, idle_end_, [this] { return closed_ || !jobs_.empty(); });
    if (!woken || jobs_.empty()) break;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    --idle_;
    lock.unlock();
    run_guarded(job);
    job = Job{};
    lock.lock();
    ++idle_;
  }
  --idle_;
  // After shutdown has taken the thread to join, it is no longer listed here.
  if (const auto self = live_.find(std::this_thread::get_id()); self != live_.end()) {
    finished_.push_back(std::move(self->second));
    live_.erase(self);
  }
}

Runtime::Runtime(std::size_t task_workers, std::size_t blocking_ceiling)
    : tasks_(task_workers), blocking_(blocking_ceiling) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  tasks_.shutdown();
  blocking_.shutdown();
}

}  // namespace nuvra::main
