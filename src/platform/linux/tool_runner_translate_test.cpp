/*
 * Checks translate_tool_command against each command line the tunnel sends, using a fake lookup
 * where "23" is nuvra0 and "2" is eth0. It then covers the address, query, DNS, no-op and refusal
 * kinds, and the three ip output readers on sample output.
 */
#include "platform/linux/tool_runner_translate.h"

#include <gtest/gtest.h>

namespace nuvra::platform::linux_tools {
namespace {

using Args = std::vector<std::string>;
using Kind = Translation::Kind;

// Any other index, such as "99", resolves to nothing, which drives the unknown-interface refusal.
std::optional<std::string> names(std::string_view index) {
  if (index == "23") return "nuvra0";
  if (index == "2") return "eth0";
  return std::nullopt;
}

Translation translate(std::string_view tool, const Args& args) {
  return translate_tool_command(tool, args, names);
}

TEST(TranslateToolCommand, MapsEveryTunnelLineToIproute2) {
  struct Case {
    std::string tool;
    Args args;
    std::vector<Args> ip_calls;
  };
  // Each case lists the expected ip argument vectors in order, and every case must translate to
  // run_ip.
  const Case cases[] = {
      {"netsh",
       {"interface", "ipv4", "set", "subinterface", "23", "mtu=1420", "store=active"},
       {{"link", "set", "dev", "nuvra0", "mtu", "1420"}}},
      {"netsh",
       {"interface", "ipv4", "add", "route", "0.0.0.0/1", "23", "10.7.0.2", "store=active"},
       {{"-4", "route", "add", "0.0.0.0/1", "dev", "nuvra0"}}},
      {"netsh",
       {"interface", "ipv6", "add", "route", "8000::/1", "23", "store=active"},
       {{"-6", "route", "add", "8000::/1", "dev", "nuvra0"}}},
      {"netsh",
       {"interface", "ipv4", "add", "route", "198.18.0.1/32", "2", "metric=1", "store=active"},
       {{"-4", "route", "add", "198.18.0.1/32", "dev", "eth0", "metric", "1"}}},
      {"netsh",
       {"interface", "ipv4", "delete", "route", "10.0.0.0/8", "23"},
       {{"-4", "route", "del", "10.0.0.0/8", "dev", "nuvra0"}}},
      {"netsh",
       {"interface", "ipv6", "delete", "route", "::/1", "23"},
       {{"-6", "route", "del", "::/1", "dev", "nuvra0"}}},
      {"route", {"delete", "198.18.0.1"}, {{"-4", "route", "del", "198.18.0.1/32"}}},
      {"route",
       {"add", "198.18.0.1", "mask", "255.255.255.255", "192.168.1.1", "metric", "1", "if", "2"},
       {{"-4", "route", "add", "198.18.0.1/32", "via", "192.168.1.1", "metric", "1", "dev",
         "eth0"}}},
      {"route",
       {"add", "198.18.0.1", "mask", "255.255.255.255", "192.168.1.1", "metric", "1"},
       {{"-4", "route", "add", "198.18.0.1/32", "via", "192.168.1.1", "metric", "1"}}},
  };
  for (const auto& c : cases) {
    const Translation t = translate(c.tool, c.args);
    // Streaming the subject shows the refusal reason when a case does not translate.
    EXPECT_EQ(t.kind, Kind::run_ip) << c.args[0] << " " << t.subject;
    EXPECT_EQ(t.ip_calls, c.ip_calls);
  }
}

TEST(TranslateToolCommand, AddressQueriesDnsAndRefusals) {
  const Translation address = translate("netsh", {"interface", "ipv4", "set", "address", "23",
                                                  "static", "10.7.0.2", "255.255.255.0"});
  EXPECT_EQ(address.kind, Kind::set_address);
  EXPECT_EQ(address.subject, "10.7.0.2");
  EXPECT_EQ(address.ip_calls,
            (std::vector<Args>{{"-4", "address", "flush", "dev", "nuvra0"},
                               {"-4", "address", "add", "10.7.0.2/24", "dev", "nuvra0"}}));

  // Only the last argument, the script, is read; the quoted text after the Find-NetRoute marker
  // becomes the subject.
  const Translation lookup = translate(
      "powershell", {"-NoProfile", "-NonInteractive", "-Command",
                     "$r = Find-NetRoute -RemoteIPAddress '198.18.0.1' -ErrorAction "
                     "SilentlyContinue | Where-Object { $_.NextHop } | Select-Object -First 1; "
                     "if ($r) { \"$($r.NextHop) $($r.InterfaceIndex)\" }"});
  EXPECT_EQ(lookup.kind, Kind::route_lookup);
  EXPECT_EQ(lookup.subject, "198.18.0.1");
  const Translation owner =
      translate("powershell", {"-NoProfile", "-NonInteractive", "-Command",
                               "(Get-NetIPAddress -IPAddress '10.7.0.2' -ErrorAction "
                               "SilentlyContinue | Select-Object -First 1).InterfaceAlias"});
  EXPECT_EQ(owner.kind, Kind::address_owner);
  EXPECT_EQ(owner.subject, "10.7.0.2");
  // The default gateway query carries no subject, so only its kind is checked.
  EXPECT_EQ(translate("powershell", {"-NoProfile", "-Command",
                                     "(Get-NetRoute -DestinationPrefix '0.0.0.0/0' | Sort-Object "
                                     "RouteMetric | Select-Object -First 1).NextHop"})
                .kind,
            Kind::default_gateway);

  // Set gives [A]; each add inserts at index 1, so B lands second and C then pushes it to third:
  // A, C, B.
  std::vector<std::string> servers;
  for (const Args& args :
       {Args{"interface", "ipv4", "set", "dnsservers", "23", "static", "A", "primary"},
        Args{"interface", "ipv4", "add", "dnsservers", "23", "B", "index=2"},
        Args{"interface", "ipv4", "add", "dnsservers", "23", "C", "index=2"}}) {
    const Translation t = translate("netsh", args);
    EXPECT_EQ(t.interface_name, "nuvra0");
    apply_dns_change(t, servers);
  }
  EXPECT_EQ(servers, (std::vector<std::string>{"A", "C", "B"}));

  // The metric line and the IPv6 MTU line need no call: Linux has no interface metric, and the
  // IPv4 line sets the one link MTU.
  for (const Args& args :
       {Args{"interface", "ipv4", "set", "interface", "23", "metric=1"},
        Args{"interface", "ipv6", "set", "subinterface", "23", "mtu=1420", "store=active"}}) {
    EXPECT_EQ(translate("netsh", args).kind, Kind::nothing_to_do);
  }
  for (const auto& [tool, args] : std::vector<std::pair<std::string, Args>>{
           {"netsh",
            {"interface", "ipv4", "set", "address", "99", "static", "1.2.3.4", "255.0.0.0"}},
           {"netsh",
            {"interface", "ipv4", "set", "address", "23", "static", "1.2.3.4", "255.0.255.0"}},
           {"netsh", {"advfirewall", "reset"}},
           {"route", {"print"}},
           {"route", {}},
           {"powershell", {"-Command", "Remove-Item C:\\"}},
           {"cmd", {"/c", "dir"}}}) {
    EXPECT_EQ(translate(tool, args).kind, Kind::refused) << tool;
  }
}

TEST(ParseIpOutput, NextHopsAndAddressOwners) {
  auto hop =
      parse_route_get("198.18.0.1 via 192.168.1.1 dev eth0 src 192.168.1.5 uid 0 \n    cache \n");
  ASSERT_TRUE(hop);
  EXPECT_EQ(hop->gateway, "192.168.1.1");
  EXPECT_EQ(hop->device, "eth0");
  hop = parse_route_get("198.18.0.1 dev veth-a src 198.18.0.2 uid 0 \n    cache \n");
  ASSERT_TRUE(hop);
  EXPECT_EQ(hop->gateway, "0.0.0.0");
  // Empty output has no dev line, so there is no next hop.
  EXPECT_FALSE(parse_route_get(""));

  // Metric 100 beats 600 whatever the line order.
  EXPECT_EQ(parse_default_gateway("default via 10.0.0.1 dev eth0 proto dhcp metric 600 \n"
                                  "default via 10.0.0.254 dev wlan0 metric 100 \n"),
            "10.0.0.254");
  EXPECT_EQ(parse_default_gateway("default dev ppp0 scope link \n"), "0.0.0.0");
  EXPECT_EQ(parse_default_gateway(""), "");

  // This is ip -o output, where continuation is a literal backslash inside the line; word 3 holds
  // address/prefix.
  const char* addresses =
      "1: lo    inet 127.0.0.1/8 scope host lo\\       valid_lft forever\n"
      "5: veth-a    inet 10.7.0.2/24 brd 10.7.0.255 scope global veth-a\\       valid_lft\n";
  EXPECT_EQ(interface_holding_address(addresses, "10.7.0.2"), "veth-a");
  EXPECT_EQ(interface_holding_address(addresses, "10.7.0.20"), "");
}

}  // namespace
}  // namespace nuvra::platform::linux_tools
