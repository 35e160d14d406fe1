/*
 * Checks parse_ipv4_cidr and prefix_to_mask through case tables. Each accepted entry must come
 * back from normalised() in its canonical "a.b.c.d/n" form. Each rejected entry must give the
 * exact error text, naming the input as it was handed in. Each prefix must map to its dotted mask.
 */
#include "base/ipv4_cidr.h"

#include <gtest/gtest.h>

namespace nuvra {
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
  const std::pair<unsigned, const char*> cases[] = {
      {0, "0.0.0.0"},          {1, "128.0.0.0"},         {8, "255.0.0.0"},
      {20, "255.255.240.0"},   {24, "255.255.255.0"},    {31, "255.255.255.254"},
      {32, "255.255.255.255"}, {200, "255.255.255.255"},
  };
  for (const auto& [prefix, mask] : cases) EXPECT_EQ(prefix_to_mask(prefix), mask) << prefix;
}

}  // namespace
}  // namespace nuvra
