/*
 * Builds the netsh, route and PowerShell command lines that set the tunnel adapter's address, MTU,
 * metric, DNS servers and routes, and that ask how an endpoint is reached now. Each function only
 * fills a ToolCommand with a tool name and its arguments; nothing runs here. Interface indexes go
 * in as decimal text, and each route builder has a delete partner built from the same destination
 * text.
 */
#include "platform/windows/network_commands.h"

namespace nuvra::platform::windows {
namespace {

// IPv6 refuses links with a smaller MTU, so below this value only the IPv4 command is built.
constexpr std::uint16_t IPV6_MIN_MTU = 1280;

ToolCommand netsh(std::vector<std::string> args) { return ToolCommand{"netsh", std::move(args)}; }

ToolCommand powershell_query(std::vector<std::string> args) {
  return ToolCommand{"powershell", std::move(args)};
}

// The two /1 halves together cover every IPv6 address; ipv6_route_command adds one half per call.
std::string half_text(Ipv6Half half) { return half == Ipv6Half::lower ? "::/1" : "8000::/1"; }

}  // namespace

ToolCommand address_command(std::uint32_t if_index, std::string_view ip, std::string_view mask) {
  return netsh({"interface", "ipv4", "set", "address", std::to_string(if_index), "static",
                std::string(ip), std::string(mask)});
}

std::vector<ToolCommand> mtu_commands(std::uint32_t if_index, std::uint16_t mtu) {
  std::vector<ToolCommand> commands;
  for (const char* family : {"ipv4", "ipv6"}) {
    // The IPv4 entry comes first, so a small MTU still yields it: mtu 1280 gives two commands,
    // while 1279 gives only the IPv4 one.
    if (std::string_view(family) == "ipv6" && mtu < IPV6_MIN_MTU) break;
    commands.push_back(netsh({"interface", family, "set", "subinterface", std::to_string(if_index),
                              "mtu=" + std::to_string(mtu), "store=active"}));
  }
  return commands;
}

std::vector<ToolCommand> metric_commands(std::uint32_t if_index) {
  return {netsh({"interface", "ipv4", "set", "interface", std::to_string(if_index), "metric=1"}),
          netsh({"interface", "ipv6", "set", "interface", std::to_string(if_index), "metric=1"})};
}

std::vector<ToolCommand> dns_commands(std::uint32_t if_index, const std::vector<std::string>& dns) {
  std::vector<ToolCommand> commands;
  // The first server replaces the static list as primary, and every later one is added with
  // index=2. With three servers this gives: set A primary, add B index=2, add C index=2. An empty
  // list gives no commands.
  for (std::size_t i = 0; i < dns.size(); ++i) {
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

ToolCommand ipv4_route_command(std::uint32_t if_index, const Ipv4Cidr& destination,
                               std::string_view next_hop) {
  return netsh({"interface", "ipv4", "add", "route", destination.normalised(),
                std::to_string(if_index), std::string(next_hop), "store=active"});
}

ToolCommand ipv4_route_removal_command(std::uint32_t if_index, const Ipv4Cidr& destination) {
  return netsh(
      {"interface", "ipv4", "delete", "route", destination.normalised(), std::to_string(if_index)});
}

ToolCommand ipv6_route_command(std::uint32_t if_index, Ipv6Half half) {
  return netsh({"interface", "ipv6", "add", "route", half_text(half), std::to_string(if_index),
                "store=active"});
}

ToolCommand ipv6_route_removal_command(std::uint32_t if_index, Ipv6Half half) {
  return netsh({"interface", "ipv6", "delete", "route", half_text(half), std::to_string(if_index)});
}

ToolCommand delete_host_route_command(std::string_view endpoint) {
  return ToolCommand{"route", {"delete", std::string(endpoint)}};
}

// The script puts the endpoint inside single quotes and keeps only routes that have a next hop. It
// takes the first such route and prints nothing when there is none. SilentlyContinue keeps lookup
// errors out of the output.
ToolCommand find_route_command(std::string_view endpoint) {
  return powershell_query(
      {"-NoProfile", "-NonInteractive", "-Command",
       "$r = Find-NetRoute -RemoteIPAddress '" + std::string(endpoint) +
           "' -ErrorAction SilentlyContinue | Where-Object { $_.NextHop } | Select-Object -First "
           "1; if ($r) { \"$($r.NextHop) $($r.InterfaceIndex)\" }"});
}

ToolCommand default_gateway_command() {
  return powershell_query({"-NoProfile", "-Command",
                           "(Get-NetRoute -DestinationPrefix '0.0.0.0/0' | Sort-Object "
                           "RouteMetric | Select-Object -First 1).NextHop"});
}

ToolCommand host_route_command(std::string_view endpoint, std::string_view gateway,
                               std::string_view if_index) {
  ToolCommand command{"route",
                      {"add", std::string(endpoint), "mask", "255.255.255.255",
                       std::string(gateway), "metric", "1"}};
  if (!if_index.empty()) {
    command.args.push_back("if");
    command.args.push_back(std::string(if_index));
  }
  return command;
}

// No gateway is taken: the endpoint plus "/32" is routed straight out of interface if_index.
ToolCommand on_link_host_route_command(std::string_view endpoint, std::string_view if_index) {
  return netsh({"interface", "ipv4", "add", "route", std::string(endpoint) + "/32",
                std::string(if_index), "metric=1", "store=active"});
}

ToolCommand address_owner_command(std::string_view ip) {
  return powershell_query({"-NoProfile", "-NonInteractive", "-Command",
                           "(Get-NetIPAddress -IPAddress '" + std::string(ip) +
                               "' -ErrorAction SilentlyContinue | Select-Object -First "
                               "1).InterfaceAlias"});
}

std::string format_argument_list(const std::vector<std::string>& args) {
  std::string text = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) text += ", ";
    text += '"';
    for (char c : args[i]) {
      // Backslashes are escaped as well as quotes, so each argument's bounds stay clear: {a, b"c}
      // gives ["a", "b\"c"], and an empty list gives [].
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += '"';
  }
  return text + "]";
}

}  // namespace nuvra::platform::windows
