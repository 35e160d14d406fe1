// What the WireGuard engine reads from the outside world: time and randomness. Both are
// passed in so that tests move time and fix the random bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

namespace nuvra::wg {

struct Clock {
  virtual ~Clock() = default;
  // Monotonic time with an arbitrary origin; every timer rule runs on it.
  virtual std::chrono::nanoseconds now() const = 0;
  // Wall time, used only for the handshake timestamp. It must keep growing across
  // restarts of the process, because the peer refuses an initiation whose timestamp is
  // not newer than the last one it accepted from us; a monotonic clock cannot promise
  // that. Tests override it.
  virtual std::chrono::system_clock::time_point wall_time() const {
    return std::chrono::system_clock::now();
  }
};

// Cryptographically strong random bytes (ephemeral keys, session indexes, jitter).
struct RandomSource {
  virtual ~RandomSource() = default;
  virtual void fill(std::span<std::uint8_t> out) = 0;
};

}  // namespace nuvra::wg
