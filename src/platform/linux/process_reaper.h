// Waiting for the children this layer starts: in line, or on a detached thread for a child
// that outlives the call that started it, so that none is left a zombie and its end can
// be read without blocking.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "base/result.h"
#include "platform/thread_start.h"

namespace nuvra::platform::linux_os {

// waitpid(2)'s shape.
using WaitCall = std::function<pid_t(pid_t pid, int* status, int options)>;

// Waits for `pid` to end, again after EINTR: its exit code, 128 + the signal number when a
// signal ended it, or the system's text (os_error_text) of a wait that failed, since then
// nothing is known of how it ended.
Result<int> wait_for_exit(pid_t pid, const WaitCall& wait);
Result<int> wait_for_exit(pid_t pid);

// The system calls of a reaper, replaceable in tests.
struct ReaperCalls {
  WaitCall wait;
  // The reaper's thread, detached once started.
  ThreadStarter start_thread;

  static ReaperCalls system();
};

// How a reaped child ended, as its reaper saw it.
struct ChildEnd {
  Result<int> exit;  // as wait_for_exit tells it
  std::chrono::steady_clock::time_point at;
};

class ReapedChild;

// Starts the reaper thread first and the child through `spawn` only then, so that a thread
// the system refuses leaves no child behind. Fails with the system's text of whichever
// step failed; then no child runs and no reaper waits.
Result<std::shared_ptr<const ReapedChild>> spawn_reaped(
    const std::function<Result<pid_t>()>& spawn, const ReaperCalls& calls = ReaperCalls::system());

class ReapedChild {
 public:
  // Nothing while the child runs.
  std::optional<ChildEnd> end() const;

 private:
  friend Result<std::shared_ptr<const ReapedChild>> spawn_reaped(
      const std::function<Result<pid_t>()>& spawn, const ReaperCalls& calls);

  // The reaper's side: the child's pid, or nothing when it was never started.
  void hand_over(std::optional<pid_t> pid);
  std::optional<pid_t> wait_for_hand_over();
  void record(ChildEnd end);

  mutable std::mutex mutex_;
  std::condition_variable handed_over_;
  bool handed_ = false;          // guarded by mutex_
  std::optional<pid_t> pid_;     // guarded by mutex_
  std::optional<ChildEnd> end_;  // guarded by mutex_
};

}  // namespace nuvra::platform::linux_os
