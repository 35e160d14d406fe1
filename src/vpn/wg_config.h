// The WireGuard configuration text of one tunnel: one interface with one IPv4 address,
// one peer, IPv4 routes. Unknown sections, unknown keys and lines without "=" are
// skipped; a bad value of a key that is used ends the reading with a Portuguese text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ipv4_cidr.h"
#include "base/result.h"
#include "wg/key.h"

namespace nuvra::vpn {

struct WgConfig {
  wg::SecretKey private_key;
  Ipv4Cidr address;                  // the first Address entry
  std::vector<std::string> dns;      // canonical IPv4/IPv6 texts, in order
  std::optional<std::uint16_t> mtu;  // only 576..9000
  wg::Key public_key{};
  std::optional<wg::SecretKey> preshared_key;
  std::string endpoint;                               // "host:port" exactly as written
  std::vector<Ipv4Cidr> allowed_ips;                  // IPv6 entries dropped
  std::optional<std::uint16_t> persistent_keepalive;  // seconds; 0 means off
};

// The MTU a bring-up uses when the configuration has no valid one.
inline constexpr std::uint16_t DEFAULT_MTU = 1420;

// Pure; the first failing line or missing field decides the error text.
Result<WgConfig> parse_wg_config(std::string_view text);

}  // namespace nuvra::vpn
