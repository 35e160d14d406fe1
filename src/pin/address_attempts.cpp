#include "pin/address_attempts.h"

#include <algorithm>

namespace nuvra::pin {

std::vector<SocketAddress> ipv4_first(std::span<const SocketAddress> addresses) {
  std::vector<SocketAddress> ordered(addresses.begin(), addresses.end());
  std::stable_partition(ordered.begin(), ordered.end(),
                        [](const SocketAddress& address) { return address.ip.is_v4(); });
  return ordered;
}

std::chrono::nanoseconds attempt_limit(std::chrono::nanoseconds remaining,
                                       std::size_t attempts_left) {
  const auto share = remaining / static_cast<std::int64_t>(std::max<std::size_t>(attempts_left, 1));
  return std::min<std::chrono::nanoseconds>(share, kStepLimit);
}

}  // namespace nuvra::pin
