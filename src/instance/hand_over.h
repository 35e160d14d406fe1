// The single-instance guard's hand-over: a later start that finds the lock taken looks for
// the running instance's window and brings it forward, or becomes the first instance when
// the running one goes away, or gives up after INSTANCE_WAIT_TOTAL.
//
// Written over a small interface so the timing rules run against fakes and a moved clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/instance_window.h"

namespace nuvra::instance {

inline constexpr std::chrono::milliseconds INSTANCE_WAIT_TOTAL{10'000};
inline constexpr std::chrono::milliseconds INSTANCE_WAIT_STEP{250};
// How long a later start lets a starting instance show its own hidden window.
inline constexpr std::chrono::milliseconds HIDDEN_WINDOW_GRACE{2'000};
inline constexpr std::string_view INSTANCE_WINDOW_TITLE = "NUVRA";

enum class GuardOutcome {
  proceed,  // this process is the first instance (or runs unguarded)
  exit,     // another instance was brought forward, or none answered in time
};

// What the hand-over needs of the system.
class HandOverSystem {
 public:
  virtual ~HandOverSystem() = default;
  // Tries to own the lock for up to `timeout` (0: one try); an abandoned lock counts.
  virtual bool acquire(std::chrono::milliseconds timeout) = 0;
  virtual void publish_own_pid() = 0;
  virtual std::optional<std::uint32_t> read_published_pid() = 0;
  virtual std::uint32_t own_pid() = 0;
  virtual std::optional<platform::TopLevelWindow> find_window(std::uint32_t pid) = 0;
  virtual void restore_and_raise(std::uint64_t window) = 0;
  virtual void show_and_raise(std::uint64_t window) = 0;
  virtual void raise(std::uint64_t window) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
};

// The loop of a later start, run after the lock was found taken.
GuardOutcome hand_over(HandOverSystem& system, Clock& clock);

}  // namespace nuvra::instance
