/*
 * Runs the later start's loop. Each round tries the lock once, then brings the owner's window
 * forward according to its visibility, then waits one step on the lock. The loop ends once
 * INSTANCE_WAIT_TOTAL has passed since it began. A hidden window is left alone for
 * HIDDEN_WINDOW_GRACE, counted from the first round that found it hidden.
 */
#include "instance/hand_over.h"

namespace nuvra::instance {

GuardOutcome hand_over(HandOverSystem& system, Clock& clock) {
  const auto start = clock.now();
  std::optional<std::chrono::steady_clock::time_point> hidden_since;
  for (;;) {
    if (clock.now() - start >= INSTANCE_WAIT_TOTAL) return GuardOutcome::exit;
    if (system.acquire(std::chrono::milliseconds(0))) {
      system.publish_own_pid();
      return GuardOutcome::proceed;
    }
    const auto pid = system.read_published_pid();
    // A missing, zero or own pid names no other instance, so the round only waits on the lock.
    if (pid && *pid != 0 && *pid != system.own_pid()) {
      if (const auto window = system.find_window(*pid)) {
        switch (window->visibility) {
          case platform::WindowVisibility::minimized:
            system.restore_and_raise(window->id);
            return GuardOutcome::exit;
          case platform::WindowVisibility::visible:
            system.raise(window->id);
            return GuardOutcome::exit;
          case platform::WindowVisibility::hidden:
            // A starting instance shows its window itself; give it the grace first.
            if (!hidden_since) hidden_since = clock.now();
            if (clock.now() - *hidden_since >= HIDDEN_WINDOW_GRACE) {
              system.show_and_raise(window->id);
              return GuardOutcome::exit;
            }
            break;
        }
      }
    }
    if (system.acquire(INSTANCE_WAIT_STEP)) {
      system.publish_own_pid();
      return GuardOutcome::proceed;
    }
  }
}

}  // namespace nuvra::instance
