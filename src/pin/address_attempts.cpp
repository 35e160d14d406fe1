/*
 * Splits the time left evenly over the attempts left, counting zero attempts as one, and caps the
 * share at STEP_LIMIT.
 */
#include "pin/address_attempts.h"

#include <algorithm>

namespace nuvra::pin {

std::chrono::nanoseconds attempt_limit(std::chrono::nanoseconds remaining,
                                       std::size_t attempts_left) {
  const auto share = remaining / static_cast<std::int64_t>(std::max<std::size_t>(attempts_left, 1));
  return std::min<std::chrono::nanoseconds>(share, STEP_LIMIT);
}

}  // namespace nuvra::pin
