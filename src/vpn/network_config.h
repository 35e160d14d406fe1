// The tunnel's routes, planned once for every platform: which prefixes go into the
// adapter and what the tear-down must remove again. The platform's TunnelNetwork carries
// each one out.
#pragma once

#include <cstdint>
#include <vector>

#include "base/ip_address.h"
#include "base/ipv4_cidr.h"
#include "platform/tunnel_network.h"

namespace nuvra::vpn {

struct RouteOutcome {
  std::vector<Ipv4Cidr> routes;  // every IPv4 prefix tried, in order, whatever the outcome
  bool ipv6_blocked = false;     // at least one IPv6 half was added
};

// Routes for `allowed_ips` through the tunnel address `tunnel_ip`, in order. 0.0.0.0/0
// becomes the two IPv6 halves (sent to the adapter, where IPv6 is dropped) and the two
// IPv4 halves 0.0.0.0/1 and 128.0.0.0/1, which win over the system's default route
// without touching it. Failures are not reported.
RouteOutcome add_routes(platform::TunnelNetwork& network, std::uint32_t if_index,
                        const IpAddress& tunnel_ip, const std::vector<Ipv4Cidr>& allowed_ips);

// The tear-down of what add_routes added: the IPv4 prefixes, then the IPv6 halves.
void remove_routes(platform::TunnelNetwork& network, std::uint32_t if_index,
                   const std::vector<Ipv4Cidr>& routes, bool ipv6_blocked);

}  // namespace nuvra::vpn
