// Network configuration of the tunnel's adapter, by intent: the tunnel says what it wants
// (an address, an MTU, routes, the endpoint kept outside the tunnel) and each platform
// carries it out with its own means. Windows runs the system's netsh, route and
// PowerShell from the system directory; Linux calls iproute2 (and resolvectl for DNS
// servers where it exists). Nothing here takes a command text from the caller.
//
// Only set_interface_address reports a failure that the caller acts on; every other step
// is best effort, and its outcome is returned only where the tunnel keeps a record of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/ip_address.h"
#include "base/ipv4_cidr.h"
#include "base/result.h"

namespace nuvra::platform {

// The two halves of the IPv6 space, ::/1 and 8000::/1: routed together to the adapter they
// catch every IPv6 destination without touching the system's own default route.
enum class Ipv6Half { lower, upper };

class TunnelNetwork {
 public:
  virtual ~TunnelNetwork() = default;

  // Gives the adapter `address` (its prefix as the netmask). When another interface
  // already holds the address the error is "Outra VPN deste computador (\"{alias}\") já
  // usa o endereço {ip}. Desligue-a para conectar a VPN do servidor."; otherwise the
  // system's own failure text.
  virtual Status set_interface_address(std::uint32_t if_index, const Ipv4Cidr& address) = 0;
  virtual void set_interface_mtu(std::uint32_t if_index, std::uint16_t mtu) = 0;
  // The adapter's routes win over those of other interfaces.
  virtual void set_interface_metric(std::uint32_t if_index) = 0;
  // The first server is primary; the others follow. Texts as the configuration gives them.
  virtual void set_dns_servers(std::uint32_t if_index, const std::vector<std::string>& servers) = 0;

  // Sends `destination` into the adapter, through the tunnel's own address `next_hop`.
  virtual Status add_ipv4_route(std::uint32_t if_index, const Ipv4Cidr& destination,
                                const IpAddress& next_hop) = 0;
  virtual void delete_ipv4_route(std::uint32_t if_index, const Ipv4Cidr& destination) = 0;
  virtual Status add_ipv6_route(std::uint32_t if_index, Ipv6Half half) = 0;
  virtual void delete_ipv6_route(std::uint32_t if_index, Ipv6Half half) = 0;

  // Keeps the tunnel's own datagrams to the IPv4 `endpoint` off the tunnel: a host route
  // through the next hop that reaches it now (any earlier one replaced). Nothing for IPv6.
  virtual Status pin_endpoint_route(const IpAddress& endpoint) = 0;
  // Removes the endpoint's host route, if any.
  virtual void delete_host_route(const IpAddress& endpoint) = 0;
};

// The system's own. Safe to use from several threads.
TunnelNetwork& system_tunnel_network();

// The text of set_interface_address when `owner` (an interface alias) holds `ip`.
std::string address_conflict_text(std::string_view owner, const IpAddress& ip);

}  // namespace nuvra::platform
