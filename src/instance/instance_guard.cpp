/*
 * Wires the platform's named instance lock, process id and desktop window list into the hand-over
 * logic, and decides at start-up whether this process runs as the first instance.
 * ensure_single_instance opens the lock and proceeds when it cannot be made or is owned at once;
 * otherwise it runs hand_over with PlatformSystem and a real steady clock.
 */
#include "instance/instance_guard.h"

#include <memory>
#include <vector>

#include "instance/window_match.h"
#include "platform/instance_lock.h"

namespace nuvra::instance {
namespace {

class SteadyClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
};

// Adapter over the real lock and desktop; the lock is borrowed from ensure_single_instance's
// static, which outlives this object.
class PlatformSystem final : public HandOverSystem {
 public:
  explicit PlatformSystem(platform::InstanceLock& lock)
      : lock_(lock), desktop_(platform::open_window_desktop()) {}

  bool acquire(std::chrono::milliseconds timeout) override { return lock_.acquire(timeout); }
  void publish_own_pid() override { lock_.publish_pid(platform::current_process_id()); }
  std::optional<std::uint32_t> read_published_pid() override { return lock_.read_pid(); }
  std::uint32_t own_pid() override { return platform::current_process_id(); }

  std::optional<platform::TopLevelWindow> find_window(std::uint32_t pid) override {
    // When no desktop could be opened, no window is ever found.
    if (!desktop_) return std::nullopt;
    const std::vector<platform::TopLevelWindow> windows = desktop_->list_windows();
    return find_instance_window(windows, pid, INSTANCE_WINDOW_TITLE);
  }
  void restore_and_raise(std::uint64_t window) override { desktop_->restore_and_raise(window); }
  void show_and_raise(std::uint64_t window) override { desktop_->show_and_raise(window); }
  void raise(std::uint64_t window) override { desktop_->raise(window); }

 private:
  platform::InstanceLock& lock_;
  const std::unique_ptr<platform::WindowDesktop> desktop_;
};

}  // namespace

GuardOutcome ensure_single_instance() {
  // Held for the whole life of the first instance: the kernel releases it when we end.
  static std::unique_ptr<platform::InstanceLock> lock;
  lock = platform::open_instance_lock(INSTANCE_LOCK_NAME);
  if (!lock) return GuardOutcome::proceed;
  // Owning the lock at open means no other instance holds it, so this process's id is published
  // where a later start reads it through read_pid.
  if (lock->owned()) {
    lock->publish_pid(platform::current_process_id());
    return GuardOutcome::proceed;
  }
  PlatformSystem system(*lock);
  SteadyClock clock;
  return hand_over(system, clock);
}

}  // namespace nuvra::instance
