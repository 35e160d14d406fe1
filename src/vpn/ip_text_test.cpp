/*
 * Tests canonical_ip_text on accepted spellings, checking zero compression, lower case and the
 * IPv4-mapped form, and on inputs it must refuse.
 */
#include "vpn/ip_text.h"

#include <gtest/gtest.h>

namespace nuvra::vpn {
namespace {

TEST(CanonicalIpText, WritesCanonicalForms) {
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
  for (const char* bad : {"dns.google", "1.1.1.01", "[::1]", "fe80::1%eth0", "1.1.1", ""}) {
    EXPECT_FALSE(canonical_ip_text(bad).has_value()) << bad;
  }
  // The five-byte view holds a NUL after "::1" and must be refused even though the text before the
  // NUL is valid.
  EXPECT_FALSE(canonical_ip_text(std::string_view("::1\0x", 5)).has_value());
}

}  // namespace
}  // namespace nuvra::vpn
