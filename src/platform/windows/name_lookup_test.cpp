/*
 * Runs look_up_host against the system resolver: an IPv4 literal and an IPv6 literal each yield
 * exactly one address, and a bad name fails.
 */
#include "platform/name_lookup.h"

#include <gtest/gtest.h>

namespace nuvra::platform {
namespace {

TEST(LookUpHost, LiteralsComeBackOnceAndBadNamesFail) {
  const auto v4 = look_up_host("198.18.0.7");
  ASSERT_TRUE(v4) << v4.error();
  EXPECT_EQ(*v4, (std::vector<IpAddress>{IpAddress::v4(198, 18, 0, 7)}));

  const auto v6 = look_up_host("2001:db8::1");
  ASSERT_TRUE(v6) << v6.error();
  ASSERT_EQ(v6->size(), 1u);
  EXPECT_EQ(ip_text(v6->front()), "2001:db8::1");

  // Blanks make this name unresolvable, so the error must carry look_up_host's fixed prefix.
  const auto bad = look_up_host("bad name with blanks.invalid");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("failed to lookup address information: ")) << bad.error();
}

}  // namespace
}  // namespace nuvra::platform
