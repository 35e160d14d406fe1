/*
 * Tests the name cleaner, the GUID derivation and endpoint resolution. The name table covers
 * dropped punctuation, non-Latin letters and digits, the 32-code-point cap on multibyte input,
 * kept leading blanks, the default for blank or empty results, and a dropped invalid byte. The
 * GUID tests check repeatability, dependence on the name, the version and variant characters, and
 * both FNV-1a hashes recomputed by hand for the empty name.
 */
#include "vpn/adapter_identity.h"

#include <gtest/gtest.h>

#include "vpn/endpoint.h"

namespace nuvra::vpn {
namespace {

TEST(CleanAdapterName, KeepsLettersNumbersBlanksAndDashes) {
  // The \xFF row is split into two literals so the hex escape does not take in the following 'b';
  // the lone 0xFF is invalid UTF-8 and is dropped.
  const std::pair<std::string, std::string> cases[] = {
      {"VPN #1 (casa)", "VPN 1 casa"},
      {"São Paulo-2", "São Paulo-2"},
      {"Ελλάδα ٣", "Ελλάδα ٣"},
      {std::string(40, 'a'), std::string(32, 'a')},
      {"ção" + std::string(40, 'b'), "ção" + std::string(29, 'b')},
      {"  leading", "  leading"},
      {"#!?()", "NUVRA"},
      {"   ", "NUVRA"},
      {"", "NUVRA"},
      {"--", "--"},
      {"a\xFF"
       "b",
       "ab"},
  };
  for (const auto& [name, cleaned] : cases) EXPECT_EQ(clean_adapter_name(name), cleaned) << name;
}

TEST(AdapterGuid, IsStableVersionEightWithTheRfcVariant) {
  const std::string text = guid_text(adapter_guid("NUVRA"));
  EXPECT_EQ(text, guid_text(adapter_guid("NUVRA")));
  EXPECT_NE(text, guid_text(adapter_guid("NUVRA2")));
  ASSERT_EQ(text.size(), 36u);
  // Index 14 starts the third group, the top nibble of data3.
  EXPECT_EQ(text[14], '8');
  // Index 19 starts the fourth group, which comes from data4[0] with its top bits forced to 10.
  EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
}

TEST(AdapterGuid, FollowsTheTwoFnvHashes) {
  // FNV-1a 64 of the empty name's seed, computed independently of the code under test.
  std::uint64_t h1 = 0xcbf29ce484222325;
  // The second basis, matching SECOND_OFFSET_BASIS.
  std::uint64_t h2 = 0x84222325cbf29ce4;
  for (unsigned char c : std::string("one.nuvratv.desktop/wintun/")) {
    h1 = (h1 ^ c) * 0x100000001b3;
    h2 = (h2 ^ c) * 0x100000001b3;
  }
  const platform::AdapterGuid guid = adapter_guid("");
  EXPECT_EQ(guid.data1, static_cast<std::uint32_t>(h1 >> 32));
  EXPECT_EQ(guid.data2, static_cast<std::uint16_t>(h1 >> 16));
  // Only the top nibble of data3 is replaced, so the low 12 bits of h1 pass through with 0x8000
  // set.
  EXPECT_EQ(guid.data3, static_cast<std::uint16_t>((h1 & 0x0FFF) | 0x8000));
  // The top two bits are cleared and the highest is set, as the mask on h2 does.
  EXPECT_EQ(guid.data4[0], static_cast<std::uint8_t>(((h2 >> 56) & 0x3F) | 0x80));
  EXPECT_EQ(guid.data4[7], static_cast<std::uint8_t>(h2));
}

TEST(ResolveEndpoint, LiteralsAndFailures) {
  auto v4 = resolve_endpoint("198.18.0.1:51820");
  ASSERT_TRUE(v4.ok()) << v4.error();
  EXPECT_EQ(v4->ip, IpAddress::v4(198, 18, 0, 1));
  EXPECT_EQ(v4->port, 51820);
  auto v6 = resolve_endpoint("[2001:db8::1]:443");
  ASSERT_TRUE(v6.ok()) << v6.error();
  EXPECT_FALSE(v6->ip.is_v4());
  EXPECT_EQ(v6->port, 443);

  // A missing port, a non-numeric port and a port above 65535 each fail before any lookup, with a
  // fixed message.
  const std::pair<const char*, const char*> failures[] = {
      {"198.18.0.1", "endpoint '198.18.0.1' não resolveu: invalid socket address"},
      {"vpn.example:abc", "endpoint 'vpn.example:abc' não resolveu: invalid port value"},
      {"vpn.example:70000", "endpoint 'vpn.example:70000' não resolveu: invalid port value"},
  };
  for (const auto& [endpoint, error] : failures) {
    auto result = resolve_endpoint(endpoint);
    ASSERT_FALSE(result.ok()) << endpoint;
    EXPECT_EQ(result.error(), error);
  }
  auto unknown = resolve_endpoint("name.invalid:51820");
  ASSERT_FALSE(unknown.ok());
  // Only the quoted prefix is checked, leaving the resolver's own wording unchecked; the .invalid
  // name is reserved never to resolve.
  EXPECT_TRUE(unknown.error().starts_with("endpoint 'name.invalid:51820' não resolveu: "));
}

}  // namespace
}  // namespace nuvra::vpn
