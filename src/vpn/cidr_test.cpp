/*
 * Tests the IPv4 prefix parser, the prefix-to-mask writer and the canonical IP text writer. Valid
 * entries are compared through normalised(), so spelling is folded: no prefix becomes /32, a '+'
 * and leading zeros in the prefix vanish, and blanks around the slash are trimmed. Failing entries
 * must name the input exactly as handed in, leading blank included, and an IPv6 entry counts as a
 * bad address, not a bad prefix.
 */
#include "vpn/cidr.h"

#include <gtest/gtest.h>

#include "vpn/ip_text.h"

namespace nuvra::vpn {
namespace {

TEST(ParseIpv4Cidr, NormalisesValidEntries) {
  const std::pair<const char*, const char*> cases[] = {
      {"10.7.0.2/32", "10.7.0.2/32"}, {"10.7.0.2", "10.7.0.2/32"},
      {"10.7.0.5/24", "10.7.0.5/24"}, {" 10.7.0.5 / 24 ", "10.7.0.5/24"},
      {"0.0.0.0/0", "0.0.0.0/0"},     {"10.0.0.1/+8", "10.0.0.1/8"},
      {"10.0.0.1/008", "10.0.0.1/8"}, {"255.255.255.255/32", "255.255.255.255/32"},
  };
  for (const auto& [input, expected] : cases) {
    auto cidr = parse_ipv4_cidr(input);
    ASSERT_TRUE(cidr.ok()) << input << ": " << cidr.error();
    EXPECT_EQ(cidr->normalised(), expected);
  }
}

TEST(ParseIpv4Cidr, NamesTheEntryAsHandedIn) {
  // "/8/8" fails as a prefix because everything after the first slash is read as the number;
  // "/256" does not fit the 8-bit parse and "/33" is above 32.
  const std::pair<const char*, const char*> cases[] = {
      {"10.0.0.2/33", "prefixo inválido em 10.0.0.2/33"},
      {" 10.0.0.2/33", "prefixo inválido em  10.0.0.2/33"},
      {"10.0.0.2/", "prefixo inválido em 10.0.0.2/"},
      {"10.0.0.2/+", "prefixo inválido em 10.0.0.2/+"},
      {"10.0.0.2/-1", "prefixo inválido em 10.0.0.2/-1"},
      {"10.0.0.2/8/8", "prefixo inválido em 10.0.0.2/8/8"},
      {"10.0.0.2/256", "prefixo inválido em 10.0.0.2/256"},
      {"10.0.0.02/32", "endereço IPv4 inválido: 10.0.0.02/32"},
      {"10.0.0/32", "endereço IPv4 inválido: 10.0.0/32"},
      {"10.0.0.256", "endereço IPv4 inválido: 10.0.0.256"},
      {"10.0.0.1.", "endereço IPv4 inválido: 10.0.0.1."},
      {"fd00::2/128", "endereço IPv4 inválido: fd00::2/128"},
      {"", "endereço IPv4 inválido: "},
  };
  for (const auto& [input, expected] : cases) {
    auto cidr = parse_ipv4_cidr(input);
    ASSERT_FALSE(cidr.ok()) << input;
    EXPECT_EQ(cidr.error(), expected);
  }
}

TEST(PrefixToMask, WritesDottedMasks) {
  // The 200 row expects prefixes above 32 to give a full mask.
  const std::pair<unsigned, const char*> cases[] = {
      {0, "0.0.0.0"},          {1, "128.0.0.0"},         {8, "255.0.0.0"},
      {20, "255.255.240.0"},   {24, "255.255.255.0"},    {31, "255.255.255.254"},
      {32, "255.255.255.255"}, {200, "255.255.255.255"},
  };
  for (const auto& [prefix, mask] : cases) EXPECT_EQ(prefix_to_mask(prefix), mask) << prefix;
}

TEST(CanonicalIpText, WritesCanonicalForms) {
  // A run of zero groups is shortened to "::" only when it is longer than one group, as
  // "1:0:1:1:1:1:1:1" shows, and hex is written in lower case.
  const std::pair<const char*, const char*> cases[] = {
      {"1.1.1.1", "1.1.1.1"},
      {"2606:4700:4700:0000:0000:0000:0000:1111", "2606:4700:4700::1111"},
      {"2001:DB8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
      {"::", "::"},
      {"::1", "::1"},
      {"::ffff:1.2.3.4", "::ffff:1.2.3.4"},
      {"1:0:1:1:1:1:1:1", "1:0:1:1:1:1:1:1"},
      {"fe80::0:1", "fe80::1"},
  };
  for (const auto& [input, expected] : cases) {
    auto text = canonical_ip_text(input);
    ASSERT_TRUE(text.has_value()) << input;
    EXPECT_EQ(*text, expected);
  }
  // Host names, leading-zero octets, brackets, zone suffixes, three-part IPv4 and empty text all
  // yield nothing.
  for (const char* bad : {"dns.google", "1.1.1.01", "[::1]", "fe80::1%eth0", "1.1.1", ""}) {
    EXPECT_FALSE(canonical_ip_text(bad).has_value()) << bad;
  }
  // The explicit length keeps the NUL and the 'x' inside the view.
  EXPECT_FALSE(canonical_ip_text(std::string_view("::1\0x", 5)).has_value());
}

}  // namespace
}  // namespace nuvra::vpn
