// How the Linux tool runner carries out the Windows command lines of the tunnel: each
// netsh / route / PowerShell line becomes an iproute2 call (or a resolver call for DNS
// servers), with the same meaning. Pure: the caller looks interfaces up and runs things.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvra::platform::linux_tools {

struct Translation {
  enum class Kind {
    run_ip,           // run `ip` with each of ip_calls in turn, stopping at the first failure
    set_address,      // refuse when another interface holds `subject`, then run ip_calls
    nothing_to_do,    // the setting has no Linux counterpart that matters; success
    route_lookup,     // print "<next hop> <interface index>" for the endpoint `subject`
    default_gateway,  // print the next hop of the lowest-metric default route
    address_owner,    // print the name of the interface holding `subject`
    set_dns,          // the interface's DNS list becomes [subject]
    add_dns,          // `subject` is inserted as the list's second entry
    refused,          // the line cannot be carried out; `subject` says why
  };
  Kind kind = Kind::refused;
  std::vector<std::vector<std::string>> ip_calls;  // arguments after "ip"
  std::string subject;
  std::string interface_name;
};

// Resolves an interface index text ("23") to its name, or nothing.
using InterfaceNameOf = std::function<std::optional<std::string>(std::string_view index)>;

Translation translate_tool_command(std::string_view tool, const std::vector<std::string>& args,
                                   const InterfaceNameOf& name_of);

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

// The DNS list after a set_dns or add_dns translation.
void apply_dns_change(const Translation& change, std::vector<std::string>& servers);

}  // namespace nuvra::platform::linux_tools
