// The exact command lines that configure Windows networking for the tunnel adapter.
// Pure: each function only builds argument lists; tunnel_network.cpp runs them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/ipv4_cidr.h"
#include "platform/tool_runner.h"
#include "platform/tunnel_network.h"

namespace nuvra::platform::windows {

// netsh interface ipv4 set address <if> static <ip> <mask>
ToolCommand address_command(std::uint32_t if_index, std::string_view ip, std::string_view mask);

// IPv4 always; IPv6 too when the MTU is at least 1280, the smallest IPv6 allows.
std::vector<ToolCommand> mtu_commands(std::uint32_t if_index, std::uint16_t mtu);

std::vector<ToolCommand> metric_commands(std::uint32_t if_index);

// The first server as primary, each further one added with index=2.
std::vector<ToolCommand> dns_commands(std::uint32_t if_index, const std::vector<std::string>& dns);

// netsh interface ipv4 add route <cidr> <if> <next hop> store=active
ToolCommand ipv4_route_command(std::uint32_t if_index, const Ipv4Cidr& destination,
                               std::string_view next_hop);
// netsh interface ipv4 delete route <cidr> <if>
ToolCommand ipv4_route_removal_command(std::uint32_t if_index, const Ipv4Cidr& destination);
// netsh interface ipv6 add route <::/1 or 8000::/1> <if> store=active
ToolCommand ipv6_route_command(std::uint32_t if_index, Ipv6Half half);
// netsh interface ipv6 delete route <::/1 or 8000::/1> <if>
ToolCommand ipv6_route_removal_command(std::uint32_t if_index, Ipv6Half half);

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

}  // namespace nuvra::platform::windows
