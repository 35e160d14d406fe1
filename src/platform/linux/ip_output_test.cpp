/*
 * Checks the iproute2 text parsers on sample outputs: the next hop and device from `ip route get`,
 * the default gateway chosen among several routes, and which interface holds an address in
 * one-line address listings.
 */
#include "platform/linux/ip_output.h"

#include <gtest/gtest.h>

namespace nuvra::platform::linux_os {
namespace {

TEST(ParseIpOutput, NextHopsAndAddressOwners) {
  auto hop =
      parse_route_get("198.18.0.1 via 192.168.1.1 dev eth0 src 192.168.1.5 uid 0 \n    cache \n");
  ASSERT_TRUE(hop);
  EXPECT_EQ(hop->gateway, "192.168.1.1");
  EXPECT_EQ(hop->device, "eth0");
  hop = parse_route_get("198.18.0.1 dev veth-a src 198.18.0.2 uid 0 \n    cache \n");
  ASSERT_TRUE(hop);
  // A route with no via field is direct, so its gateway reads as 0.0.0.0.
  EXPECT_EQ(hop->gateway, "0.0.0.0");
  EXPECT_FALSE(parse_route_get(""));

  // Of two default routes, the one with metric 100 is expected over the one with metric 600.
  EXPECT_EQ(parse_default_gateway("default via 10.0.0.1 dev eth0 proto dhcp metric 600 \n"
                                  "default via 10.0.0.254 dev wlan0 metric 100 \n"),
            "10.0.0.254");
  EXPECT_EQ(parse_default_gateway("default dev ppp0 scope link \n"), "0.0.0.0");
  EXPECT_EQ(parse_default_gateway(""), "");

  const char* addresses =
      "1: lo    inet 127.0.0.1/8 scope host lo\\       valid_lft forever\n"
      "5: veth-a    inet 10.7.0.2/24 brd 10.7.0.255 scope global veth-a\\       valid_lft\n";
  EXPECT_EQ(interface_holding_address(addresses, "10.7.0.2"), "veth-a");
  EXPECT_EQ(interface_holding_address(addresses, "10.7.0.20"), "");
}

}  // namespace
}  // namespace nuvra::platform::linux_os
