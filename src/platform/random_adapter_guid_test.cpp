/*
 * Draws sixteen adapter GUIDs. Each must carry 4 in the top four bits of data3 and the variant
 * bits 10 in data4[0], and no two may be equal.
 */
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "platform/adapter.h"

namespace nuvra::platform {
namespace {

TEST(RandomAdapterGuid, FreshVersionFourWithTheRfcVariant) {
  std::set<std::tuple<std::uint32_t, std::uint16_t, std::uint16_t, std::array<std::uint8_t, 8>>>
      seen;
  for (int i = 0; i < 16; ++i) {
    auto guid = random_adapter_guid();
    ASSERT_TRUE(guid.ok()) << guid.error();
    EXPECT_EQ(guid->data3 >> 12, 4);
    EXPECT_EQ(guid->data4[0] & 0xC0, 0x80);
    seen.insert({guid->data1, guid->data2, guid->data3, guid->data4});
  }
  EXPECT_EQ(seen.size(), 16u);
}

}  // namespace
}  // namespace nuvra::platform
