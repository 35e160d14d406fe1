/*
 * Builds, without running them, the Windows tool commands that set up the tunnel adapter: address,
 * MTU, metric, DNS, routes and their removal, host routes toward the endpoint, and PowerShell
 * queries for routes, the gateway and address ownership. Each returns a ToolCommand holding a
 * program name and a separate argument vector. route_steps keeps each added IPv4 prefix in its
 * steps so the same prefixes and the IPv6 flag can later be passed to route_removal_commands;
 * format_argument_list renders an argument vector as quoted text.
 */
#include "vpn/network_commands.h"

#include "vpn/cidr.h"

namespace nuvra::vpn {
namespace {

// IPv6 needs every link to carry at least 1280-byte packets.
constexpr std::uint16_t IPV6_MIN_MTU = 1280;

ToolCommand netsh(std::vector<std::string> args) { return ToolCommand{"netsh", std::move(args)}; }

ToolCommand powershell_query(std::vector<std::string> args) {
  return ToolCommand{"powershell", std::move(args)};
}

}  // namespace

ToolCommand address_command(std::uint32_t if_index, std::string_view ip, std::string_view mask) {
  return netsh({"interface", "ipv4", "set", "address", std::to_string(if_index), "static",
                std::string(ip), std::string(mask)});
}

std::vector<ToolCommand> mtu_commands(std::uint32_t if_index, std::uint16_t mtu) {
  std::vector<ToolCommand> commands;
  for (const char* family : {"ipv4", "ipv6"}) {
    // A 1420 MTU yields both commands; 1200 yields only the ipv4 one.
    if (std::string_view(family) == "ipv6" && mtu < IPV6_MIN_MTU) break;
    commands.push_back(netsh({"interface", family, "set", "subinterface", std::to_string(if_index),
                              "mtu=" + std::to_string(mtu), "store=active"}));
  }
  return commands;
}

std::vector<ToolCommand> metric_commands(std::uint32_t if_index) {
  // The same metric of 1 is set for both families.
  return {netsh({"interface", "ipv4", "set", "interface", std::to_string(if_index), "metric=1"}),
          netsh({"interface", "ipv6", "set", "interface", std::to_string(if_index), "metric=1"})};
}

std::vector<ToolCommand> dns_commands(std::uint32_t if_index, const std::vector<std::string>& dns) {
  std::vector<ToolCommand> commands;
  for (std::size_t i = 0; i < dns.size(); ++i) {
    // The first server replaces the static list as primary; each later one is added with index=2.
    // An empty list gives no commands.
    if (i == 0) {
      commands.push_back(netsh({"interface", "ipv4", "set", "dnsservers", std::to_string(if_index),
                                "static", dns[i], "primary"}));
    } else {
      commands.push_back(netsh(
          {"interface", "ipv4", "add", "dnsservers", std::to_string(if_index), dns[i], "index=2"}));
    }
  }
  return commands;
}

std::vector<RouteStep> route_steps(std::uint32_t if_index, std::string_view ip,
                                   const std::vector<Ipv4Cidr>& allowed_ips) {
  const std::string index = std::to_string(if_index);
  std::vector<RouteStep> steps;
  // Each IPv4 route goes through the interface with the tunnel address as next hop, and the step
  // keeps the prefix for later removal.
  const auto add_ipv4 = [&](const Ipv4Cidr& cidr) {
    steps.push_back({RouteStep::Kind::ipv4_route,
                     netsh({"interface", "ipv4", "add", "route", cidr.normalised(), index,
                            std::string(ip), "store=active"}),
                     cidr});
  };
  for (const Ipv4Cidr& entry : allowed_ips) {
    if (entry.is_default_route()) {
      for (const char* half : {"::/1", "8000::/1"}) {
        steps.push_back({RouteStep::Kind::ipv6_block,
                         netsh({"interface", "ipv6", "add", "route", half, index, "store=active"}),
                         {}});
      }
      add_ipv4(Ipv4Cidr{IpAddress::v4(0, 0, 0, 0), 1});
      add_ipv4(Ipv4Cidr{IpAddress::v4(128, 0, 0, 0), 1});
    } else {
      add_ipv4(entry);
    }
  }
  return steps;
}

std::vector<ToolCommand> route_removal_commands(std::uint32_t if_index,
                                                const std::vector<Ipv4Cidr>& routes,
                                                bool ipv6_blocked) {
  const std::string index = std::to_string(if_index);
  std::vector<ToolCommand> commands;
  for (const Ipv4Cidr& route : routes) {
    commands.push_back(netsh({"interface", "ipv4", "delete", "route", route.normalised(), index}));
  }
  if (ipv6_blocked) {
    for (const char* half : {"::/1", "8000::/1"}) {
      commands.push_back(netsh({"interface", "ipv6", "delete", "route", half, index}));
    }
  }
  return commands;
}

ToolCommand delete_host_route_command(std::string_view endpoint) {
  return ToolCommand{"route", {"delete", std::string(endpoint)}};
}

ToolCommand find_route_command(std::string_view endpoint) {
  // Prints "nexthop ifindex" for the first route to the endpoint that has a next hop, and nothing
  // when none does, since errors are silenced.
  return powershell_query(
      {"-NoProfile", "-NonInteractive", "-Command",
       "$r = Find-NetRoute -RemoteIPAddress '" + std::string(endpoint) +
           "' -ErrorAction SilentlyContinue | Where-Object { $_.NextHop } | Select-Object -First "
           "1; if ($r) { \"$($r.NextHop) $($r.InterfaceIndex)\" }"});
}

ToolCommand default_gateway_command() {
  // Prints the next hop of the IPv4 default route with the lowest metric.
  return powershell_query({"-NoProfile", "-Command",
                           "(Get-NetRoute -DestinationPrefix '0.0.0.0/0' | Sort-Object "
                           "RouteMetric | Select-Object -First 1).NextHop"});
}

ToolCommand host_route_command(std::string_view endpoint, std::string_view gateway,
                               std::string_view if_index) {
  ToolCommand command{"route",
                      {"add", std::string(endpoint), "mask", "255.255.255.255",
                       std::string(gateway), "metric", "1"}};
  // The interface is named only when an index is given.
  if (!if_index.empty()) {
    command.args.push_back("if");
    command.args.push_back(std::string(if_index));
  }
  return command;
}

ToolCommand on_link_host_route_command(std::string_view endpoint, std::string_view if_index) {
  // A /32 route on the interface with no next hop.
  return netsh({"interface", "ipv4", "add", "route", std::string(endpoint) + "/32",
                std::string(if_index), "metric=1", "store=active"});
}

ToolCommand address_owner_command(std::string_view ip) {
  // Prints the alias of the interface holding the address, or nothing when none does.
  return powershell_query({"-NoProfile", "-NonInteractive", "-Command",
                           "(Get-NetIPAddress -IPAddress '" + std::string(ip) +
                               "' -ErrorAction SilentlyContinue | Select-Object -First "
                               "1).InterfaceAlias"});
}

// Each argument is quoted with '"' and '\' escaped: {x, a"b} gives ["x", "a\"b"], and no arguments
// give "[]".
std::string format_argument_list(const std::vector<std::string>& args) {
  std::string text = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) text += ", ";
    text += '"';
    for (char c : args[i]) {
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += '"';
  }
  return text + "]";
}

}  // namespace nuvra::vpn
