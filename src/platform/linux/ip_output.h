// Reading what iproute2 prints, for the tunnel's network configuration on Linux.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvra::platform::linux_os {

struct NextHop {
  std::string gateway;  // "0.0.0.0" when the destination is on the link
  std::string device;
};
// Reads `ip -4 route get <address>`.
std::optional<NextHop> parse_route_get(std::string_view output);

// Reads `ip -4 route show default`: the next hop of the route with the lowest metric,
// "0.0.0.0" for a default route without a next hop, empty without a default route.
std::string parse_default_gateway(std::string_view output);

// Reads `ip -o -4 address show`: the interface holding `ip`, empty when none does.
std::string interface_holding_address(std::string_view output, std::string_view ip);

}  // namespace nuvra::platform::linux_os
