/*
 * Checks the resolve line for one and for two addresses, and that resolve_list wraps it as a
 * single-entry list.
 */
#include "http/request_setup.h"

#include <gtest/gtest.h>

namespace nuvra::http {
namespace {

TEST(ResolveLine, PinsTheNameAndPortToEveryAddressIpv6InBrackets) {
  const std::vector<SocketAddress> addresses = {
      {IpAddress::v4(198, 18, 0, 2), 1},
      {IpAddress::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}), 2}};
  // The addresses' own ports 1 and 2 never appear; only the given 8443 does.
  EXPECT_EQ(resolve_line("api.test", 8443, addresses), "api.test:8443:198.18.0.2,[2001:db8::1]");
  EXPECT_EQ(resolve_line("a.test", 80, std::span(addresses).first(1)), "a.test:80:198.18.0.2");
  const auto list = resolve_list("a.test", 80, std::span(addresses).first(1));
  ASSERT_TRUE(list);
  EXPECT_STREQ(list->get()->data, "a.test:80:198.18.0.2");
  EXPECT_EQ(list->get()->next, nullptr);
}

}  // namespace
}  // namespace nuvra::http
