// Runs the network configuration of the tunnel adapter through the system's tools.
// Only the address matters to the caller; every other step is best effort.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/ip_address.h"
#include "base/result.h"
#include "platform/tool_runner.h"
#include "vpn/network_commands.h"

namespace nuvra::vpn {

// Starts netsh and waits. Errors: "netsh falhou: {system text}" when it cannot start,
// "netsh [args]: {output}" for a non-zero exit.
Status run_netsh(platform::ToolRunner& tools, const std::vector<std::string>& args);

// Runs a command directly, ignoring whether it started, its exit code and its output.
void run_ignoring_outcome(platform::ToolRunner& tools, const ToolCommand& command);

// A failed address command becomes "Outra VPN deste computador (...)" when another
// interface already holds `ip`; anything else passes through unchanged.
Status explain_address_conflict(platform::ToolRunner& tools, Status result, const IpAddress& ip);

// The address command for the interface's prefix, with the conflict explanation.
Status set_interface_address(platform::ToolRunner& tools, std::uint32_t if_index,
                             const Ipv4Cidr& address);

void set_interface_mtu(platform::ToolRunner& tools, std::uint32_t if_index, std::uint16_t mtu);
void set_interface_metric(platform::ToolRunner& tools, std::uint32_t if_index);
void set_dns_servers(platform::ToolRunner& tools, std::uint32_t if_index,
                     const std::vector<std::string>& dns);

// Keeps the tunnel's own datagrams to the peer off the tunnel: a host route through the
// next hop that reaches the endpoint now. Nothing for an IPv6 endpoint. The only error is
// "gw: {system text}" when the fallback lookup cannot start.
Status pin_endpoint_route(platform::ToolRunner& tools, const IpAddress& endpoint);

// route delete <ep>; outcome ignored.
void delete_host_route(platform::ToolRunner& tools, std::string_view endpoint);

struct RouteOutcome {
  std::vector<Ipv4Cidr> routes;  // every IPv4 prefix tried, in order
  bool ipv6_blocked = false;     // at least one IPv6 half was added
};

RouteOutcome add_routes(platform::ToolRunner& tools, std::uint32_t if_index, std::string_view ip,
                        const std::vector<Ipv4Cidr>& allowed_ips);

void remove_routes(platform::ToolRunner& tools, std::uint32_t if_index,
                   const std::vector<Ipv4Cidr>& routes, bool ipv6_blocked);

}  // namespace nuvra::vpn
