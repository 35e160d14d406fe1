// The WireGuard engine of a running tunnel, behind the one lock that serialises every
// engine call. The clock and random source it reads live beside it and outlive it.
#pragma once

#include <memory>
#include <mutex>

#include "wg/engine.h"

namespace nuvra::vpn {

// Monotonic time from the system clock.
struct SystemClock final : wg::Clock {
  std::chrono::nanoseconds now() const override;
};

// The system's cryptographic random generator.
struct SystemRandom final : wg::RandomSource {
  void fill(std::span<std::uint8_t> out) override;
};

// Each call's output lands in a buffer owned by the calling worker, so the lock is held
// for the engine call only: the socket send or adapter write that follows runs unlocked
// and the two directions do not wait on each other's I/O.
struct LockedEngine {
  SystemClock clock;
  SystemRandom random;
  std::mutex mutex;
  std::unique_ptr<wg::Engine> engine;  // guarded by mutex

  template <typename Operation>
  wg::Outcome call(Operation&& operation) {
    std::lock_guard lock(mutex);
    return operation(*engine);
  }
};

}  // namespace nuvra::vpn
