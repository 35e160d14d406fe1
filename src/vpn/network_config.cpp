/*
 * Carries out the tunnel's network plan on a platform TunnelNetwork. configure_network runs the
 * steps and passes add_routes' RouteOutcome into the ConfiguredNetwork it returns. release_network
 * later hands that record to remove_routes, then deletes the endpoint host route. The record lists
 * what was tried, not what succeeded, so the tear-down deletes every tried IPv4 prefix and touches
 * the IPv6 halves only when one was accepted.
 */
#include "vpn/network_config.h"

namespace nuvra::vpn {
namespace {

// Both the add loop and the delete loop walk this array, so the halves are removed in the order
// they were added.
constexpr platform::Ipv6Half IPV6_HALVES[] = {platform::Ipv6Half::lower, platform::Ipv6Half::upper};

}  // namespace

Result<ConfiguredNetwork> configure_network(platform::TunnelNetwork& network,
                                            std::uint32_t if_index, const NetworkRequest& request) {
  NUVRA_RETURN_IF_ERROR(network.set_interface_address(if_index, request.address));
  network.set_interface_mtu(if_index, request.mtu);
  network.set_interface_metric(if_index);
  if (!request.dns.empty()) network.set_dns_servers(if_index, request.dns);
  // Without the pin, routes that cover the endpoint would send the tunnel's own datagrams
  // into itself. A failed pin does not stop the bring-up.
  if (request.endpoint.is_v4()) (void)network.pin_endpoint_route(request.endpoint);
  return ConfiguredNetwork{
      if_index, request.endpoint,
      add_routes(network, if_index, request.address.address, request.allowed_ips)};
}

void release_network(platform::TunnelNetwork& network, const ConfiguredNetwork& configured) {
  remove_routes(network, configured.if_index, configured.added.routes,
                configured.added.ipv6_blocked);
  if (configured.endpoint.is_v4()) network.delete_host_route(configured.endpoint);
}

RouteOutcome add_routes(platform::TunnelNetwork& network, std::uint32_t if_index,
                        const IpAddress& tunnel_ip, const std::vector<Ipv4Cidr>& allowed_ips) {
  RouteOutcome outcome;
  // The add's result is discarded and the prefix is recorded anyway, so every prefix that was
  // tried is later deleted.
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
      // Either half being accepted sets the flag. With both refused it stays false, and
      // remove_routes skips the IPv6 deletes.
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
