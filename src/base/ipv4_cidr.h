// An IPv4 prefix: an address and a prefix length, as the tunnel's configuration gives its
// interface address and its allowed destinations ("10.7.0.2/32").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/ip_address.h"
#include "base/result.h"

namespace nuvra {

struct Ipv4Cidr {
  IpAddress address;  // IPv4
  std::uint8_t prefix = 32;

  // Dotted decimal, "/", the prefix; host bits stay as written.
  std::string normalised() const;
  bool is_default_route() const { return prefix == 0 && address == IpAddress::v4(0, 0, 0, 0); }
  bool operator==(const Ipv4Cidr&) const = default;
};

// Trimmed "a.b.c.d" or "a.b.c.d/n" (n 0..32, a leading "+" allowed); no prefix means /32.
// Errors name `text` as handed in: "endereço IPv4 inválido: {}", "prefixo inválido em {}".
Result<Ipv4Cidr> parse_ipv4_cidr(std::string_view text);

// "255.255.255.0" for 24; 32 and above give all ones.
std::string prefix_to_mask(unsigned prefix);

}  // namespace nuvra
