/*
 * Eight 32-byte fills must all differ. Each starts zeroed, so a fill that wrote nothing would
 * repeat and fail the count.
 */
#include "platform/random.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace nuvra::platform {
namespace {

TEST(FillRandom, FillsWholeBufferWithFreshBytes) {
  std::set<std::array<std::uint8_t, 32>> seen;
  for (int i = 0; i < 8; ++i) {
    std::array<std::uint8_t, 32> buffer{};
    ASSERT_TRUE(fill_random(buffer));
    seen.insert(buffer);
  }
  EXPECT_EQ(seen.size(), 8u);
}

}  // namespace
}  // namespace nuvra::platform
