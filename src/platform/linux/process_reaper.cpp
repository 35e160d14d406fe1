/*
 * Waits for child processes, either in line or on a detached reaper thread that spawn_reaped
 * starts before the child. The thread and the caller meet in a shared ReapedChild. The caller
 * hands over the pid, or nothing when spawning failed. The thread waits for that under the mutex
 * and condition variable, reaps the child, and records its end for end() to read.
 */
#include "platform/linux/process_reaper.h"

#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/os_error.h"

namespace nuvra::platform::linux_os {

Result<int> wait_for_exit(pid_t pid, const WaitCall& wait) {
  int status = 0;
  while (wait(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error{os_error_text(errno)};
  }
  // A signal maps to 128 plus its number, so SIGTERM (15) gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Result<int> wait_for_exit(pid_t pid) { return wait_for_exit(pid, ::waitpid); }

ReaperCalls ReaperCalls::system() { return {::waitpid, start_system_thread}; }

std::optional<ChildEnd> ReapedChild::end() const {
  std::lock_guard lock(mutex_);
  return end_;
}

void ReapedChild::hand_over(std::optional<pid_t> pid) {
  {
    std::lock_guard lock(mutex_);
    pid_ = pid;
    handed_ = true;
  }
  handed_over_.notify_one();
}

std::optional<pid_t> ReapedChild::wait_for_hand_over() {
  std::unique_lock lock(mutex_);
  handed_over_.wait(lock, [this] { return handed_; });
  return pid_;
}

void ReapedChild::record(ChildEnd end) {
  std::lock_guard lock(mutex_);
  end_ = std::move(end);
}

Result<std::shared_ptr<const ReapedChild>> spawn_reaped(const std::function<Result<pid_t>()>& spawn,
                                                        const ReaperCalls& calls) {
  auto child = std::make_shared<ReapedChild>();
  try {
    calls
        .start_thread([child, wait = calls.wait] {
          // Without a pid, the spawn failed and the thread ends without waiting.
          const std::optional<pid_t> pid = child->wait_for_hand_over();
          if (!pid) return;
          Result<int> exit = wait_for_exit(*pid, wait);
          child->record({std::move(exit), std::chrono::steady_clock::now()});
        })
        .detach();
  } catch (const std::system_error& refused) {
    return Error{os_error_text(refused.code().value())};
  }
  auto started = spawn();
  // The hand-over happens on failure too, so the reaper thread never waits forever.
  child->hand_over(started ? std::optional<pid_t>(*started) : std::nullopt);
  if (!started) return std::move(started).take_error();
  return std::shared_ptr<const ReapedChild>(std::move(child));
}

}  // namespace nuvra::platform::linux_os
