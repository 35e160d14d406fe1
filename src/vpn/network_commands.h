// The exact command lines that configure Windows networking for the tunnel adapter.
// Pure: each function only builds argument lists; network_config.h runs them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vpn/cidr.h"

namespace nuvra::vpn {

struct ToolCommand {
  std::string tool;  // "netsh", "route" or "powershell"
  std::vector<std::string> args;
  bool operator==(const ToolCommand&) const = default;
};

// netsh interface ipv4 set address <if> static <ip> <mask>
ToolCommand address_command(std::uint32_t if_index, std::string_view ip, std::string_view mask);

// IPv4 always; IPv6 too when the MTU is at least 1280, the smallest IPv6 allows.
std::vector<ToolCommand> mtu_commands(std::uint32_t if_index, std::uint16_t mtu);

std::vector<ToolCommand> metric_commands(std::uint32_t if_index);

// The first server as primary, each further one added with index=2.
std::vector<ToolCommand> dns_commands(std::uint32_t if_index, const std::vector<std::string>& dns);

// One command of the route set-up and what its outcome means for the tear-down.
struct RouteStep {
  enum class Kind { ipv6_block, ipv4_route };
  Kind kind = Kind::ipv4_route;
  ToolCommand command;
  Ipv4Cidr cidr;  // ipv4_route: the prefix recorded for deletion, whatever the outcome
};

// Routes for `allowed_ips` through the tunnel address `ip`. 0.0.0.0/0 becomes the two IPv6
// halves (sent to the adapter, where IPv6 is dropped) and the two IPv4 halves, which win
// over the system's default route without touching it.
std::vector<RouteStep> route_steps(std::uint32_t if_index, std::string_view ip,
                                   const std::vector<Ipv4Cidr>& allowed_ips);

// The tear-down of what route_steps added (IPv4 prefixes, then the IPv6 halves).
std::vector<ToolCommand> route_removal_commands(std::uint32_t if_index,
                                                const std::vector<Ipv4Cidr>& routes,
                                                bool ipv6_blocked);

// route delete <ep>
ToolCommand delete_host_route_command(std::string_view endpoint);

// Asks which next hop and interface reach the endpoint now; prints "<gw> <index>".
ToolCommand find_route_command(std::string_view endpoint);
// Fallback: the next hop of the lowest-metric default route.
ToolCommand default_gateway_command();
// route add <ep> mask 255.255.255.255 <gw> metric 1 [if <idx>]
ToolCommand host_route_command(std::string_view endpoint, std::string_view gateway,
                               std::string_view if_index);
// netsh interface ipv4 add route <ep>/32 <idx> metric=1 store=active
ToolCommand on_link_host_route_command(std::string_view endpoint, std::string_view if_index);

// Prints the alias of the interface that holds the address, if any.
ToolCommand address_owner_command(std::string_view ip);

// ["a", "b \"c\""]: each argument quoted, quotes and backslashes escaped.
std::string format_argument_list(const std::vector<std::string>& args);

}  // namespace nuvra::vpn
