#include "pin/address_attempts.h"

#include <gtest/gtest.h>

#include <vector>

namespace nuvra::pin {
namespace {

using namespace std::chrono_literals;

SocketAddress v6(std::uint8_t last, std::uint16_t port) {
  std::array<std::uint8_t, 16> bytes{0x20, 0x01, 0x0d, 0xb8};
  bytes[15] = last;
  return {IpAddress::v6(bytes), port};
}

TEST(Ipv4First, PutsEveryIpv4AddressFirstKeepingOrderWithinFamilies) {
  const SocketAddress a = v6(1, 443), b{IpAddress::v4(198, 18, 0, 2), 443}, c = v6(3, 443),
                      d{IpAddress::v4(198, 18, 0, 4), 443};
  EXPECT_EQ(ipv4_first(std::vector{a, b, c, d}), (std::vector{b, d, a, c}));
  EXPECT_EQ(ipv4_first(std::vector{c, a}), (std::vector{c, a}));
  EXPECT_EQ(ipv4_first(std::vector{d, b}), (std::vector{d, b}));
  EXPECT_TRUE(ipv4_first({}).empty());
}

TEST(AttemptLimit, SharesTimeLeftAndCapsAtTheStepLimit) {
  struct Case {
    std::chrono::nanoseconds remaining;
    std::size_t attempts_left;
    std::chrono::nanoseconds limit;
  };
  const std::vector<Case> cases = {
      {25s, 1, 10s}, {4s, 2, 2s}, {9s, 3, 3s},     {8s, 2, 4s},
      {60s, 3, 10s}, {0s, 1, 0s}, {1ms, 4, 250us},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(attempt_limit(c.remaining, c.attempts_left), c.limit)
        << c.remaining.count() << "ns over " << c.attempts_left;
  }
}

}  // namespace
}  // namespace nuvra::pin
