/*
 * Checks parse_wg_config on whole texts: a full layout, tolerated syntax variants, single field
 * rules in a table, and error texts for failing inputs. Most cases start from config_with, a valid
 * configuration with extra lines appended, so each case changes only the lines it is about and the
 * required fields stay present. Failing cases compare the exact error text, so changing a message
 * in the reader or its helpers breaks them.
 */
#include "vpn/wg_config.h"

#include <gtest/gtest.h>

#include <string>

namespace nuvra::vpn {
namespace {

using Strings = std::vector<std::string>;

// Normalised texts let CIDR lists be compared as plain strings in EXPECT_EQ.
Strings texts(const std::vector<Ipv4Cidr>& cidrs) {
  Strings out;
  for (const Ipv4Cidr& cidr : cidrs) out.push_back(cidr.normalised());
  return out;
}

constexpr const char* PRIVATE_KEY = "AQBPDPPGJosQGbeWIF8RUIWUAkTEOslSROadLV6rVfP=";  // bytes 1..32
constexpr const char* PUBLIC_KEY = "ISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0A=";   // bytes 33..64

// A valid configuration with `interface_extra` and `peer_extra` appended to its sections.
std::string config_with(const std::string& interface_extra, const std::string& peer_extra = "") {
  // interface_extra lands after the Address line and peer_extra after Endpoint, so an extra
  // Address or Endpoint line overrides the default one.
  return std::string("[Interface]\nPrivateKey = ") + PRIVATE_KEY + "\nAddress = 10.7.0.2/32\n" +
         interface_extra + "\n[Peer]\nPublicKey = " + PUBLIC_KEY +
         "\nEndpoint = vpn.example.net:51820\n" + peer_extra + "\n";
}

// On failure this reports the error with the text and returns a default WgConfig, so the caller's
// checks still run and fail instead of stopping the test.
WgConfig parse_ok(const std::string& text) {
  auto config = parse_wg_config(text);
  EXPECT_TRUE(config.ok()) << (config.ok() ? "" : config.error()) << "\n" << text;
  return config.ok() ? std::move(config).value() : WgConfig{};
}

TEST(ParseWgConfig, ReadsTheUsualLayout) {
  // ListenPort is an unknown key and is skipped, ::/0 is dropped from AllowedIPs, and the
  // PresharedKey reuses the private key's text.
  const WgConfig config = parse_ok(
      config_with("DNS = 1.1.1.1, 2606:4700:4700:0:0:0:0:1111\nMTU = 1280\nListenPort = 51820",
                  "PresharedKey = " + std::string(PRIVATE_KEY) +
                      "\nAllowedIPs = 0.0.0.0/0, ::/0\nPersistentKeepalive = 25"));
  EXPECT_EQ(config.private_key.bytes()[0], 1);
  EXPECT_EQ(config.private_key.bytes()[31], 32);
  EXPECT_EQ(config.public_key[0], 33);
  EXPECT_EQ(config.address.normalised(), "10.7.0.2/32");
  // The IPv6 DNS server is written out in full and comes back in its compressed canonical form.
  EXPECT_EQ(config.dns, (Strings{"1.1.1.1", "2606:4700:4700::1111"}));
  EXPECT_EQ(config.mtu, 1280);
  ASSERT_TRUE(config.preshared_key.has_value());
  // Index 5 of the key whose bytes run 1..32 holds 6.
  EXPECT_EQ(config.preshared_key->bytes()[5], 6);
  EXPECT_EQ(config.endpoint, "vpn.example.net:51820");
  EXPECT_EQ(texts(config.allowed_ips), (Strings{"0.0.0.0/0"}));
  EXPECT_EQ(config.persistent_keepalive, 25);
}

TEST(ParseWgConfig, ToleratesCaseCommentsAndLineEnds) {
  // Covers lower- and upper-case headers and keys, CRLF line ends, a trailing comment after the
  // key, an IPv6 second Address entry, a line with no "=" and a last line without a newline.
  const std::string text = std::string("# leading comment\r\n[interface]\r\n  privatekey=") +
                           PRIVATE_KEY + "   # my key\r\nADDRESS = 10.0.0.2/32, fd00::2/128\r\n" +
                           "garbage line without equals\r\n[PEER]\r\nPUBLICKEY = " + PUBLIC_KEY +
                           "\r\nendpoint = 198.18.0.1:51820";
  const WgConfig config = parse_ok(text);
  EXPECT_EQ(config.address.normalised(), "10.0.0.2/32");
  EXPECT_EQ(config.endpoint, "198.18.0.1:51820");
  // No optional key appears, so every optional field stays empty or unset.
  EXPECT_TRUE(config.allowed_ips.empty());
  EXPECT_TRUE(config.dns.empty());
  EXPECT_FALSE(config.mtu.has_value());
  EXPECT_FALSE(config.preshared_key.has_value());
  EXPECT_FALSE(config.persistent_keepalive.has_value());
}

TEST(ParseWgConfig, FieldRules) {
  // Captureless lambdas convert to this check function pointer.
  struct Case {
    const char* name;
    std::string text;
    void (*check)(const WgConfig&);
  };
  const Case cases[] = {
      {"address without prefix gets /32",
       "[Interface]\nPrivateKey=" + std::string(PRIVATE_KEY) + "\nAddress=10.0.0.9\n[Peer]\n" +
           "PublicKey=" + PUBLIC_KEY + "\nEndpoint=a:1",
       [](const WgConfig& c) { EXPECT_EQ(c.address.normalised(), "10.0.0.9/32"); }},
      {"host bits stay", config_with("Address = 10.7.0.5/24"),
       [](const WgConfig& c) { EXPECT_EQ(c.address.normalised(), "10.7.0.5/24"); }},
      {"prefix with plus sign", config_with("Address = 10.7.0.5/+24"),
       [](const WgConfig& c) { EXPECT_EQ(c.address.normalised(), "10.7.0.5/24"); }},
      {"only ::/0 leaves no routes", config_with("", "AllowedIPs = ::/0"),
       [](const WgConfig& c) { EXPECT_TRUE(c.allowed_ips.empty()); }},
      {"second AllowedIPs line replaces the first",
       config_with("", "AllowedIPs = 10.0.0.0/8\nAllowedIPs = 192.168.0.0/16, ,172.16.0.0/12"),
       [](const WgConfig& c) {
         EXPECT_EQ(texts(c.allowed_ips), (Strings{"192.168.0.0/16", "172.16.0.0/12"}));
       }},
      {"several peer sections merge", config_with("", "[Peer]\nAllowedIPs = 10.0.0.0/8"),
       [](const WgConfig& c) {
         // The second [Peer] section writes into the same configuration, so its AllowedIPs join
         // the first section's Endpoint.
         EXPECT_EQ(texts(c.allowed_ips), (Strings{"10.0.0.0/8"}));
         EXPECT_EQ(c.endpoint, "vpn.example.net:51820");
       }},
      {"empty DNS value", config_with("DNS ="),
       [](const WgConfig& c) { EXPECT_TRUE(c.dns.empty()); }},
      {"DNS line replaces", config_with("DNS = 8.8.8.8\nDNS = 9.9.9.9"),
       [](const WgConfig& c) { EXPECT_EQ(c.dns, (Strings{"9.9.9.9"})); }},
      {"MTU 576", config_with("MTU = 576"), [](const WgConfig& c) { EXPECT_EQ(c.mtu, 576); }},
      {"MTU 9000", config_with("MTU = +9000"), [](const WgConfig& c) { EXPECT_EQ(c.mtu, 9000); }},
      {"MTU 500", config_with("MTU = 500"), [](const WgConfig& c) { EXPECT_FALSE(c.mtu); }},
      {"MTU 9001", config_with("MTU = 9001"), [](const WgConfig& c) { EXPECT_FALSE(c.mtu); }},
      {"MTU 70000", config_with("MTU = 70000"), [](const WgConfig& c) { EXPECT_FALSE(c.mtu); }},
      {"MTU text", config_with("MTU = auto"), [](const WgConfig& c) { EXPECT_FALSE(c.mtu); }},
      {"bad MTU after good one", config_with("MTU = 1280\nMTU = 1"),
       [](const WgConfig& c) { EXPECT_FALSE(c.mtu); }},
      {"keepalive 0", config_with("", "PersistentKeepalive = 0"),
       [](const WgConfig& c) { EXPECT_EQ(c.persistent_keepalive, 0); }},
      {"keepalive text", config_with("", "PersistentKeepalive = off"),
       [](const WgConfig& c) { EXPECT_FALSE(c.persistent_keepalive); }},
      {"keepalive negative", config_with("", "PersistentKeepalive = -1"),
       [](const WgConfig& c) { EXPECT_FALSE(c.persistent_keepalive); }},
      {"peer keys under [Interface] are ignored", config_with("AllowedIPs = 10.0.0.0/8"),
       [](const WgConfig& c) { EXPECT_TRUE(c.allowed_ips.empty()); }},
      {"unknown section hides its keys",
       config_with("", "[Peers]\nEndpoint = other:1\nAllowedIPs = bad"),
       [](const WgConfig& c) { EXPECT_EQ(c.endpoint, "vpn.example.net:51820"); }},
      {"unknown keys ignored", config_with("FwMark = 0x1\nPostUp = rm -rf /", "Foo = bar"),
       [](const WgConfig& c) { EXPECT_EQ(c.address.normalised(), "10.7.0.2/32"); }},
  };
  for (const auto& c : cases) {
    // Names the case in any failure message, since all cases share one loop.
    SCOPED_TRACE(c.name);
    c.check(parse_ok(c.text));
  }
}

TEST(ParseWgConfig, FailsWithTheFirstError) {
  // Blanks inside the brackets make the header unknown, so its keys are ignored and the private
  // key is reported missing.
  const std::string header_with_blank = std::string("[ Interface ]\nPrivateKey = ") + PRIVATE_KEY +
                                        "\nAddress = 10.0.0.2/32\n" +
                                        "[Peer]\nPublicKey = " + PUBLIC_KEY + "\nEndpoint = a:1";
  // Each pair holds a text and its exact error. The empty text reports the private key, the first
  // field checked; a text lacking both peer key and endpoint reports the public key; an IPv6 first
  // Address entry fails even with a valid IPv4 one after it.
  const std::pair<std::string, std::string> cases[] = {
      {"", "Interface.PrivateKey ausente"},
      {header_with_blank, "Interface.PrivateKey ausente"},
      {"[Interface]\nPrivateKey = " + std::string(PRIVATE_KEY) +
           "\n[Peer]\nPublicKey = " + PUBLIC_KEY + "\nEndpoint = a:1",
       "Interface.Address ausente"},
      {"[Interface]\nPrivateKey = " + std::string(PRIVATE_KEY) + "\nAddress = 10.0.0.2",
       "Peer.PublicKey ausente"},
      {"[Interface]\nPrivateKey = " + std::string(PRIVATE_KEY) + "\nAddress = 10.0.0.2\n" +
           "[Peer]\nPublicKey = " + PUBLIC_KEY + "\nEndpoint =",
       "Peer.Endpoint ausente"},
      {config_with("Address = fd00::2/64, 10.0.0.2/32"), "endereço IPv4 inválido: fd00::2/64"},
      {config_with("Address = 10.0.0.2/33"), "prefixo inválido em 10.0.0.2/33"},
      {config_with("", "AllowedIPs = 10.0.0.0/8, 300.0.0.0/8"),
       "endereço IPv4 inválido: 300.0.0.0/8"},
      {config_with("DNS = 1.1.1.1, dns.google"), "Interface.DNS inválido: dns.google"},
      {config_with("", "PublicKey = AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA"),
       "chave base64 inválida: Invalid padding"},
      {config_with("", "PresharedKey = AAECAwQFBgcICQoLDA0ODw=="),
       "chave com 16 bytes (esperado 32)"},
      // A bad value stops the reading even when a later line would have been fine.
      {"[Interface]\nPrivateKey = x\nPrivateKey = " + std::string(PRIVATE_KEY),
       "chave base64 inválida: Invalid input length: 1"},
  };
  for (const auto& [text, error] : cases) {
    auto config = parse_wg_config(text);
    // ASSERT ends the test at the first accepted text, so error() is read only from a failed
    // result.
    ASSERT_FALSE(config.ok()) << text;
    EXPECT_EQ(config.error(), error) << text;
  }
}

}  // namespace
}  // namespace nuvra::vpn
