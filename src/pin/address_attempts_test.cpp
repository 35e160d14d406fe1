/*
 * Checks attempt_limit against a table of time left, attempts left and expected wait.
 */
#include "pin/address_attempts.h"

#include <gtest/gtest.h>

#include <vector>

namespace nuvra::pin {
namespace {

using namespace std::chrono_literals;

TEST(AttemptLimit, SharesTimeLeftAndCapsAtTheStepLimit) {
  struct Case {
    std::chrono::nanoseconds remaining;
    std::size_t attempts_left;
    std::chrono::nanoseconds limit;
  };
  // For example 60 s over 3 attempts shares 20 s and is capped to 10 s, while 1 ms over 4 attempts
  // gives 250 µs.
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
