#include "platform/name_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace nuvra::platform {
namespace {

TEST(LookUpHost, LiteralsComeBackOnceAndUnknownNamesFail) {
  const auto v4 = look_up_host("198.18.0.7");
  ASSERT_TRUE(v4) << v4.error();
  EXPECT_EQ(*v4, (std::vector<IpAddress>{IpAddress::v4(198, 18, 0, 7)}));

  const auto v6 = look_up_host("2001:db8::1");
  ASSERT_TRUE(v6) << v6.error();
  ASSERT_EQ(v6->size(), 1u);
  EXPECT_EQ(ip_text(v6->front()), "2001:db8::1");

  const auto local = look_up_host("localhost");
  ASSERT_TRUE(local) << local.error();
  EXPECT_NE(std::find(local->begin(), local->end(), IpAddress::v4(127, 0, 0, 1)), local->end());

  const auto unknown = look_up_host("name.that.does.not.exist.invalid");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().starts_with("failed to lookup address information: "))
      << unknown.error();
}

}  // namespace
}  // namespace nuvra::platform
