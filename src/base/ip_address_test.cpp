/*
 * Tests strict IPv4 parsing, IPv6 parsing in each accepted form and its refusals, and canonical
 * printing through ip_text and ipv6_hex_text. It also tests round trips through parse_ip and the
 * ordering of ipv4_first. Each table pairs an input with its expected result and is checked row by
 * row.
 */
#include "base/ip_address.h"

#include <gtest/gtest.h>

namespace nuvra {
namespace {

TEST(StrictIpv4, ParsesOnlyPlainDottedQuads) {
  // Accepted rows must print back unchanged through ip_text; the NUL row passes a length so the
  // byte reaches the parser.
  const std::pair<std::string, std::optional<std::string>> rows[] = {
      {"10.0.0.1", "10.0.0.1"},
      {"0.0.0.0", "0.0.0.0"},
      {"255.255.255.255", "255.255.255.255"},
      {"198.18.0.7", "198.18.0.7"},
      {"  10.0.0.1 \n", std::nullopt},  // callers trim first where they allow blanks
      {"010.0.0.1", std::nullopt},
      {"10.0.0.01", std::nullopt},
      {"10.0.0", std::nullopt},
      {"10.0.0.1.2", std::nullopt},
      {"10.0.0.256", std::nullopt},
      {"10.0.0.1000", std::nullopt},
      {"1.2.3.-4", std::nullopt},
      {"+1.2.3.4", std::nullopt},
      {"1..2.3", std::nullopt},
      {"1.2.3.4.", std::nullopt},
      {".1.2.3", std::nullopt},
      {"1.2.3.4:80", std::nullopt},
      {"1.2.3. 4", std::nullopt},
      {"0x1.2.3.4", std::nullopt},
      {"::1", std::nullopt},
      {"::ffff:1.2.3.4", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {std::string("1.2.3.4\0", 8), std::nullopt},
      {"\xEF\xBC\x91.2.3.4", std::nullopt},  // a full-width digit
  };
  for (const auto& [text, parsed] : rows) {
    // Each failure then shows the input escaped, so blanks, NUL and newlines are visible.
    SCOPED_TRACE(testing::PrintToString(text));
    const auto ip = parse_strict_ipv4(text);
    ASSERT_EQ(ip.has_value(), parsed.has_value());
    if (ip) {
      EXPECT_TRUE(ip->is_v4());
      EXPECT_EQ(ip_text(*ip), *parsed);
    }
  }
}

// Writes each 16-bit group big-endian into two bytes; groups not given stay zero.
IpAddress v6(std::initializer_list<std::uint16_t> groups) {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t i = 0;
  for (std::uint16_t group : groups) {
    bytes[i++] = static_cast<std::uint8_t>(group >> 8);
    bytes[i++] = static_cast<std::uint8_t>(group);
  }
  return IpAddress::v6(bytes);
}

TEST(IpText, WritesCanonicalForms) {
  // In 2001:db8:0:1:0:0:0:1, the lone zero at index 2 loses to the run of three at index 4. In
  // fe80:0:0:0:abcd:0:0:0, two runs of three tie and the first wins.
  const std::pair<IpAddress, std::string> rows[] = {
      {IpAddress::v4(192, 0, 2, 1), "192.0.2.1"},
      {IpAddress::v4(0, 0, 0, 0), "0.0.0.0"},
      {v6({0, 0, 0, 0, 0, 0, 0, 0}), "::"},
      {v6({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
      {v6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), "2001:db8::1"},
      {v6({0x2001, 0xdb8, 0, 1, 0, 0, 0, 1}), "2001:db8:0:1::1"},       // the longer run
      {v6({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), "2001:db8::1:0:0:1"},     // the first of equals
      {v6({0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}), "2001:db8:0:1:1:1:1:1"},  // one zero stays
      {v6({0xfe80, 0, 0, 0, 0xABCD, 0, 0, 0}), "fe80::abcd:0:0:0"},
      {v6({0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304}), "::ffff:1.2.3.4"},
      {v6({1, 2, 3, 4, 5, 6, 7, 0}), "1:2:3:4:5:6:7:0"},
      {v6({0, 0, 1, 2, 3, 4, 5, 6}), "::1:2:3:4:5:6"},
  };
  for (const auto& [ip, text] : rows) EXPECT_EQ(ip_text(ip), text);
  EXPECT_EQ(ip_host_text(IpAddress::v4(192, 0, 2, 1)), "192.0.2.1");
  EXPECT_EQ(ip_host_text(v6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1})), "[2001:db8::1]");
}

TEST(ParseIpv6, ReadsEveryStandardTextForm) {
  const std::pair<std::string_view, IpAddress> rows[] = {
      {"::", v6({0, 0, 0, 0, 0, 0, 0, 0})},
      {"::1", v6({0, 0, 0, 0, 0, 0, 0, 1})},
      {"1::", v6({1, 0, 0, 0, 0, 0, 0, 0})},
      {"1:2:3:4:5:6:7:8", v6({1, 2, 3, 4, 5, 6, 7, 8})},
      {"1:2:3:4:5:6:7::", v6({1, 2, 3, 4, 5, 6, 7, 0})},
      {"::2:3:4:5:6:7:8", v6({0, 2, 3, 4, 5, 6, 7, 8})},
      {"2001:DB8:0:0:1:0:0:1", v6({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1})},
      {"2606:4700:4700:0000:0000:0000:0000:1111", v6({0x2606, 0x4700, 0x4700, 0, 0, 0, 0, 0x1111})},
      {"fe80::0:1", v6({0xfe80, 0, 0, 0, 0, 0, 0, 1})},
      {"aBcD::00eF", v6({0xabcd, 0, 0, 0, 0, 0, 0, 0xef})},
      {"::ffff:1.2.3.4", v6({0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304})},
      {"::1.2.3.4", v6({0, 0, 0, 0, 0, 0, 0x0102, 0x0304})},
      {"1:2:3:4:5:6:255.0.10.0", v6({1, 2, 3, 4, 5, 6, 0xff00, 0x0a00})},
      {"1::6:0.0.0.0", v6({1, 0, 0, 0, 0, 6, 0, 0})},
  };
  for (const auto& [text, address] : rows) EXPECT_EQ(parse_ipv6(text), address) << text;
}

TEST(ParseIpv6, RefusesEverythingElse) {
  const std::string_view rows[] = {
      "",
      ":",
      ":::",
      "1:",
      ":1",
      "1::2::3",
      "12345::",
      "::12345",
      "1:2:3:4:5:6:7",
      "1:2:3:4:5:6:7:8:9",
      "1:2:3:4:5:6:7:8::",
      "::1:2:3:4:5:6:7:8",
      "1::3:4:5:6:7:8:9",
      "1:2:3:4:5:6:7::1.2.3.4",
      "1:2:3:4:5:6:7:1.2.3.4",
      "::1.2.3",
      "::1.2.3.4.5",
      "::1.2.3.4.",
      "::01.2.3.4",
      "::1.2.3.256",
      "::1..2.3",
      "::.1.2.3",
      "::1.2.3.4:5",
      "::1.2.3.4::",
      "::0x1.2.3.4",
      "::1a.2.3.4",
      "1.2.3.4",
      "::g",
      "::-1",
      " ::1",
      "::1 ",
      "[::1]",
      "fe80::1%eth0",
      "1:2:3:4:5:6:7:8\n",
      std::string_view("::1\0", 4),
      "\xEF\xBC\x91::",  // a full-width digit
  };
  for (const std::string_view text : rows) {
    EXPECT_EQ(parse_ipv6(text), std::nullopt) << testing::PrintToString(std::string(text));
  }
}

TEST(ParseIp, TakesStrictIpv4OrIpv6AndWritesItBackCanonically) {
  // "::ffff:102:304" is IPv4-mapped, so ip_text prints it back with a dotted tail;
  // "1:0:1:1:1:1:1:1" keeps its lone zero.
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"1.1.1.1", "1.1.1.1"},
      {"2606:4700:4700:0000:0000:0000:0000:1111", "2606:4700:4700::1111"},
      {"2001:DB8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
      {"::ffff:1.2.3.4", "::ffff:1.2.3.4"},
      {"::ffff:102:304", "::ffff:1.2.3.4"},
      {"1:0:1:1:1:1:1:1", "1:0:1:1:1:1:1:1"},
  };
  for (const auto& [text, canonical] : rows) {
    const auto ip = parse_ip(text);
    ASSERT_TRUE(ip) << text;
    EXPECT_EQ(ip_text(*ip), canonical);
  }
  // No hostnames, leading zeros, short quads, brackets, zones or empty text are taken.
  for (const char* bad : {"dns.google", "1.1.1.01", "1.1.1", "[::1]", "fe80::1%eth0", ""}) {
    EXPECT_EQ(parse_ip(bad), std::nullopt) << bad;
  }
}

TEST(Ipv6HexText, WritesIpv4MappedAddressesInHexToo) {
  // Unlike ip_text, this writes hex groups even for IPv4-mapped addresses.
  EXPECT_EQ(ipv6_hex_text(v6({0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304})), "::ffff:102:304");
  EXPECT_EQ(ipv6_hex_text(v6({0, 0, 0, 0, 0, 0, 0x0102, 0x0304})), "::102:304");
  EXPECT_EQ(ipv6_hex_text(v6({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1})), "2001:db8::1:0:0:1");
  // A zero run at the end leaves the text ending in "::".
  EXPECT_EQ(ipv6_hex_text(v6({1, 0, 0, 0, 0, 0, 0, 0})), "1::");
}

TEST(Ipv4First, MovesIpv4AheadAndKeepsOrderWithinEachFamily) {
  const SocketAddress a6{v6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), 443};
  const SocketAddress b4{IpAddress::v4(198, 18, 0, 2), 443};
  const SocketAddress c6{v6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 2}), 443};
  const SocketAddress d4{IpAddress::v4(198, 18, 0, 1), 443};
  EXPECT_EQ(ipv4_first({a6, b4, c6, d4}), (std::vector<SocketAddress>{b4, d4, a6, c6}));
  EXPECT_EQ(ipv4_first({a6, c6}), (std::vector<SocketAddress>{a6, c6}));
  // An empty list comes back empty.
  EXPECT_TRUE(ipv4_first({}).empty());
}

}  // namespace
}  // namespace nuvra
