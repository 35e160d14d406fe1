/*
 * Backs the engine's clock with steady_clock, which never goes backwards, and its random source
 * with the platform fill routine.
 */
#include "vpn/locked_engine.h"

#include "platform/random.h"

namespace nuvra::vpn {

std::chrono::nanoseconds SystemClock::now() const {
  return std::chrono::steady_clock::now().time_since_epoch();
}

void SystemRandom::fill(std::span<std::uint8_t> out) { platform::fill_random_or_abort(out); }

}  // namespace nuvra::vpn
