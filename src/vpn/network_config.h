// The tunnel's network configuration, planned once for every platform: which steps run in
// which order, which failure stops a bring-up, and what the tear-down must remove again.
// The platform's TunnelNetwork carries each step out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/ip_address.h"
#include "base/ipv4_cidr.h"
#include "base/result.h"
#include "platform/tunnel_network.h"

namespace nuvra::vpn {

// What the adapter is configured from: the configuration's addressing and the endpoint
// as resolved.
struct NetworkRequest {
  Ipv4Cidr address;
  std::uint16_t mtu = 0;
  std::vector<std::string> dns;
  IpAddress endpoint;
  std::vector<Ipv4Cidr> allowed_ips;
};

struct RouteOutcome {
  std::vector<Ipv4Cidr> routes;  // every IPv4 prefix tried, in order, whatever the outcome
  bool ipv6_blocked = false;     // at least one IPv6 half was added
};

// What configure_network left on the system that release_network takes away again.
struct ConfiguredNetwork {
  std::uint32_t if_index = 0;
  IpAddress endpoint;  // its host route is pinned when it is IPv4
  RouteOutcome added;
};

// Configures adapter `if_index` in this order: address, MTU, metric, DNS servers (when
// there are any), the endpoint's host route (IPv4 only), the routes. Only a refused
// address fails, with the network's text, and nothing after it runs; every later step
// is best effort.
Result<ConfiguredNetwork> configure_network(platform::TunnelNetwork& network,
                                            std::uint32_t if_index, const NetworkRequest& request);

// Undoes configure_network: the IPv4 routes, the IPv6 halves, the endpoint's host route.
// Nothing is reported.
void release_network(platform::TunnelNetwork& network, const ConfiguredNetwork& configured);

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
