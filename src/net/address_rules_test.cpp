/*
 * Checks is_public_ip on both sides of every IPv4 block edge and on the IPv6 rules, with addresses
 * written as text and parsed by inet_pton. A failing row reports its own address.
 */
#include "net/address_rules.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

namespace nuvra::net {
namespace {

// Text that parses as IPv4 keeps the IpAddress's default family. Anything else is parsed as IPv6,
// and a failed parse fails the test, naming the text.
IpAddress ip(const std::string& text) {
  IpAddress address;
  if (inet_pton(AF_INET, text.c_str(), address.bytes.data()) == 1) return address;
  address.family = IpAddress::Family::v6;
  EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), address.bytes.data()), 1) << text;
  return address;
}

// One address and whether it must count as public.
struct Row {
  const char* address;
  bool is_public;
};

// Both sides of every block edge.
constexpr Row IPV4[] = {
    {"0.0.0.0", false},         {"0.255.255.255", false},   {"1.0.0.0", true},
    {"9.255.255.255", true},    {"10.0.0.0", false},        {"10.255.255.255", false},
    {"11.0.0.0", true},         {"100.63.255.255", true},   {"100.64.0.0", false},
    {"100.127.255.255", false}, {"100.128.0.0", true},      {"126.255.255.255", true},
    {"127.0.0.1", false},       {"127.255.255.255", false}, {"128.0.0.0", true},
    {"169.253.255.255", true},  {"169.254.0.0", false},     {"169.254.255.255", false},
    {"169.255.0.0", true},      {"172.15.255.255", true},   {"172.16.0.0", false},
    {"172.31.255.255", false},  {"172.32.0.0", true},       {"191.255.255.255", true},
    {"192.0.0.0", false},       {"192.0.0.255", false},     {"192.0.1.1", true},
    {"192.0.2.1", false},       {"192.0.3.1", true},        {"192.88.99.1", true},
    {"192.167.255.255", true},  {"192.168.0.0", false},     {"192.168.255.255", false},
    {"192.169.0.0", true},      {"198.17.255.255", true},   {"198.18.0.1", true},
    {"198.19.255.255", true},   {"198.51.99.255", true},    {"198.51.100.0", false},
    {"198.51.100.255", false},  {"198.51.101.0", true},     {"203.0.112.255", true},
    {"203.0.113.0", false},     {"203.0.113.255", false},   {"203.0.114.0", true},
    {"223.255.255.255", true},  {"224.0.0.1", false},       {"239.255.255.255", false},
    {"240.0.0.1", false},       {"255.255.255.255", false}, {"8.8.8.8", true},
};

constexpr Row IPV6[] = {
    {"::", false},
    {"::1", false},
    {"::8.8.8.8", false},  // IPv4-compatible
    {"::ffff:8.8.8.8", true},
    {"::ffff:10.0.0.1", false},
    {"::ffff:127.0.0.1", false},
    {"::fffe:8.8.8.8", false},
    {"2002:0808:0808::", true},
    {"2002:0a00:0001::", false},
    {"2002:c0a8:0101::1", false},
    {"64:ff9b::808:808", true},
    {"64:ff9b::a00:1", false},
    {"64:ff9b:1::808:808", false},
    {"64:ff9b:0:0:0:1:808:808", false},
    {"64::1", false},
    {"2001:db8::1", false},
    {"2001:db8:ffff::1", false},
    {"2001:db7::1", true},
    {"2001:db9::1", true},
    {"2600::1", true},
    {"2000::", true},
    {"3fff:ffff::1", true},
    {"1fff:ffff::1", false},
    {"4000::1", false},
    {"fc00::1", false},
    {"fd00::1", false},
    {"fe80::1", false},
    {"ff02::1", false},
};

// Every IPv4 row goes through is_public_ip, so the family dispatch is exercised too.
TEST(AddressRulesTest, Ipv4BlockEdges) {
  for (const auto& row : IPV4) {
    EXPECT_EQ(is_public_ip(ip(row.address)), row.is_public) << row.address;
  }
}

// IPv6 rows take the same path, with the IPv6 family set by ip().
TEST(AddressRulesTest, Ipv6Rules) {
  for (const auto& row : IPV6) {
    EXPECT_EQ(is_public_ip(ip(row.address)), row.is_public) << row.address;
  }
}

}  // namespace
}  // namespace nuvra::net
