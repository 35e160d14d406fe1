// The order and time budget of connection attempts to the API host's addresses.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include "base/ip_address.h"

namespace nuvra::pin {

// The longest a single connection attempt (or the TLS handshake) may wait.
inline constexpr std::chrono::seconds STEP_LIMIT{10};

// The wait for one attempt: the time left shared evenly among the attempts still to
// make, and never more than STEP_LIMIT. `attempts_left` counts this one, so it is >= 1.
std::chrono::nanoseconds attempt_limit(std::chrono::nanoseconds remaining,
                                       std::size_t attempts_left);

}  // namespace nuvra::pin
