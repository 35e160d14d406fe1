// What the WireGuard engine reads from the outside world: time and randomness. Both are
// passed in so that tests move time and fix the random bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

namespace nuvra::wg {

// A monotonic clock; the origin is arbitrary.
struct Clock {
  virtual ~Clock() = default;
  virtual std::chrono::nanoseconds now() const = 0;
};

// Cryptographically strong random bytes (ephemeral keys, session indexes, jitter).
struct RandomSource {
  virtual ~RandomSource() = default;
  virtual void fill(std::span<std::uint8_t> out) = 0;
};

}  // namespace nuvra::wg
