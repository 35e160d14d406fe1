// An IPv4 prefix: an address and a prefix length, as the tunnel's configuration gives its
// interface address and its allowed destinations.
#pragma once

#include <cstdint>
#include <string>

#include "base/ip_address.h"

namespace nuvra {

struct Ipv4Cidr {
  IpAddress address;  // IPv4
  std::uint8_t prefix = 32;

  // Dotted decimal, "/", the prefix; host bits stay as written.
  std::string normalised() const;
  bool is_default_route() const { return prefix == 0 && address == IpAddress::v4(0, 0, 0, 0); }
  bool operator==(const Ipv4Cidr&) const = default;
};

// "255.255.255.0" for 24; 32 and above give all ones.
std::string prefix_to_mask(unsigned prefix);

}  // namespace nuvra
