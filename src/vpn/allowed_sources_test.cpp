/*
 * Tests AllowedSources with hand-built packets whose first byte 0x45 marks IPv4 with a 20-byte
 * header and whose source bytes are set per row. The first test checks the edges of a /24 given
 * with host bits and of a /32; the second checks the catch-all prefix, refusal of IPv6 and short
 * buffers, and that an empty prefix list admits nothing.
 */
#include "vpn/allowed_sources.h"

#include <gtest/gtest.h>

namespace nuvra::vpn {
namespace {

std::vector<std::uint8_t> ipv4_from(std::uint8_t a, std::uint8_t b, std::uint8_t c,
                                    std::uint8_t d) {
  // A 20-byte header plus 8 more bytes, all zero except the fields set below.
  std::vector<std::uint8_t> packet(28, 0);
  packet[0] = 0x45;
  packet[12] = a;
  packet[13] = b;
  packet[14] = c;
  packet[15] = d;
  packet[16] = 10;  // destination 10.9.0.2
  packet[17] = 9;
  packet[19] = 2;
  return packet;
}

std::vector<Ipv4Cidr> prefixes(std::initializer_list<const char*> texts) {
  std::vector<Ipv4Cidr> parsed;
  for (const char* text : texts) parsed.push_back(parse_ipv4_cidr(text).value());
  return parsed;
}

TEST(AllowedSources, AdmitsOnlySourcesInsideThePeersPrefixes) {
  const AllowedSources narrow(prefixes({"10.9.0.5/24", "192.168.7.7/32"}));
  const struct {
    std::vector<std::uint8_t> packet;
    bool admitted;
  } rows[] = {
      {ipv4_from(10, 9, 0, 1), true},    {ipv4_from(10, 9, 0, 255), true},
      {ipv4_from(10, 9, 1, 5), false},   {ipv4_from(10, 8, 0, 1), false},
      {ipv4_from(192, 168, 7, 7), true}, {ipv4_from(192, 168, 7, 8), false},
      {ipv4_from(0, 0, 0, 0), false},    {ipv4_from(255, 255, 255, 255), false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(narrow.admits(row.packet), row.admitted)
        << int(row.packet[12]) << "." << int(row.packet[13]) << "." << int(row.packet[14]) << "."
        << int(row.packet[15]);
  }
}

TEST(AllowedSources, RefusesIpv6ShortPacketsAndEverythingWithoutPrefixes) {
  const AllowedSources everything(prefixes({"0.0.0.0/0"}));
  EXPECT_TRUE(everything.admits(ipv4_from(203, 0, 113, 9)));
  std::vector<std::uint8_t> ipv6(40, 0);
  ipv6[0] = 0x60;
  EXPECT_FALSE(everything.admits(ipv6));
  auto truncated = ipv4_from(10, 9, 0, 1);
  truncated.resize(19);
  EXPECT_FALSE(everything.admits(truncated));
  EXPECT_FALSE(everything.admits({}));
  // The braces build an empty prefix vector.
  EXPECT_FALSE(AllowedSources({}).admits(ipv4_from(10, 9, 0, 1)));
}

}  // namespace
}  // namespace nuvra::vpn
