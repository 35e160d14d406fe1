#include "vpn/network_config.h"

namespace nuvra::vpn {
namespace {

constexpr platform::Ipv6Half IPV6_HALVES[] = {platform::Ipv6Half::lower, platform::Ipv6Half::upper};

}  // namespace

RouteOutcome add_routes(platform::TunnelNetwork& network, std::uint32_t if_index,
                        const IpAddress& tunnel_ip, const std::vector<Ipv4Cidr>& allowed_ips) {
  RouteOutcome outcome;
  const auto add_ipv4 = [&](const Ipv4Cidr& destination) {
    (void)network.add_ipv4_route(if_index, destination, tunnel_ip);
    outcome.routes.push_back(destination);
  };
  for (const Ipv4Cidr& entry : allowed_ips) {
    if (!entry.is_default_route()) {
      add_ipv4(entry);
      continue;
    }
    for (const platform::Ipv6Half half : IPV6_HALVES) {
      if (network.add_ipv6_route(if_index, half).ok()) outcome.ipv6_blocked = true;
    }
    add_ipv4(Ipv4Cidr{IpAddress::v4(0, 0, 0, 0), 1});
    add_ipv4(Ipv4Cidr{IpAddress::v4(128, 0, 0, 0), 1});
  }
  return outcome;
}

void remove_routes(platform::TunnelNetwork& network, std::uint32_t if_index,
                   const std::vector<Ipv4Cidr>& routes, bool ipv6_blocked) {
  for (const Ipv4Cidr& route : routes) network.delete_ipv4_route(if_index, route);
  if (!ipv6_blocked) return;
  for (const platform::Ipv6Half half : IPV6_HALVES) network.delete_ipv6_route(if_index, half);
}

}  // namespace nuvra::vpn
