// The iproute2 calls of every intent, through a scripted tool runner. The real path runs
// against a wireguard-go peer in tests/vpn.
#include "platform/linux/tunnel_network.h"

#include <gtest/gtest.h>

#include "platform/testing/scripted_tools.h"

namespace nuvra::platform::linux_os {
namespace {

using Args = std::vector<std::string>;
using Call = ToolCommand;

using testing::ScriptedTools;

// Only index 23 resolves, to nuvra0; index 7 in the refusal test resolves to nothing.
std::optional<std::string> names(std::uint32_t index) {
  if (index == 23) return "nuvra0";
  return std::nullopt;
}

const Call ADDRESSES{"ip", {"-o", "-4", "address", "show"}};
const IpAddress ENDPOINT = IpAddress::v4(198, 18, 0, 1);
const Call DELETE_PIN{"ip", {"-4", "route", "del", "198.18.0.1/32"}};
const Call ROUTE_GET{"ip", {"-4", "route", "get", "198.18.0.1"}};
const Call DEFAULTS{"ip", {"-4", "route", "show", "default"}};

// The scripted runner records each call in ran, which is compared in order at the end.
TEST(LinuxTunnelNetwork, IntentsBecomeIpCalls) {
  ScriptedTools tools;
  auto network = make_tunnel_network(tools, names);
  ASSERT_TRUE(network->set_interface_address(23, {IpAddress::v4(10, 7, 0, 2), 24}).ok());
  network->set_interface_mtu(23, 1420);
  network->set_interface_metric(23);
  network->set_dns_servers(23, {"1.1.1.1", "2606:4700:4700::1111", "9.9.9.9"});
  ASSERT_TRUE(network->add_ipv6_route(23, Ipv6Half::lower).ok());
  ASSERT_TRUE(network->add_ipv6_route(23, Ipv6Half::upper).ok());
  ASSERT_TRUE(
      network->add_ipv4_route(23, {IpAddress::v4(0, 0, 0, 0), 1}, IpAddress::v4(10, 7, 0, 2)).ok());
  network->delete_ipv4_route(23, {IpAddress::v4(0, 0, 0, 0), 1});
  network->delete_ipv6_route(23, Ipv6Half::upper);
  network->delete_host_route(ENDPOINT);
  // The address listing comes first because the owner check precedes flush and add.
  // set_interface_metric adds no call, set_dns_servers sends all three servers, IPv6 included, in
  // one resolvectl call, and add_ipv4_route drops its next hop.
  EXPECT_EQ(tools.ran,
            (std::vector<Call>{
                ADDRESSES,
                {"ip", {"-4", "address", "flush", "dev", "nuvra0"}},
                {"ip", {"-4", "address", "add", "10.7.0.2/24", "dev", "nuvra0"}},
                {"ip", {"link", "set", "dev", "nuvra0", "mtu", "1420"}},
                {"resolvectl", {"dns", "nuvra0", "1.1.1.1", "2606:4700:4700::1111", "9.9.9.9"}},
                {"ip", {"-6", "route", "add", "::/1", "dev", "nuvra0"}},
                {"ip", {"-6", "route", "add", "8000::/1", "dev", "nuvra0"}},
                {"ip", {"-4", "route", "add", "0.0.0.0/1", "dev", "nuvra0"}},
                {"ip", {"-4", "route", "del", "0.0.0.0/1", "dev", "nuvra0"}},
                {"ip", {"-6", "route", "del", "8000::/1", "dev", "nuvra0"}},
                DELETE_PIN,
            }));
  // No Windows word such as netsh or interface may reach an argument.
  for (const Call& call : tools.ran) {
    for (const std::string& arg : call.args) {
      EXPECT_EQ(arg.find("netsh"), std::string::npos);
      EXPECT_EQ(arg.find("interface"), std::string::npos);
    }
  }
}

TEST(LinuxTunnelNetwork, AddressHeldElsewhereOrRefused) {
  ScriptedTools held;
  held.answer("show",
              ToolOutput{0, "5: eth1    inet 10.7.0.2/24 brd 10.7.0.255 scope global eth1"});
  EXPECT_EQ(make_tunnel_network(held, names)
                ->set_interface_address(23, {IpAddress::v4(10, 7, 0, 2), 32})
                .error(),
            "Outra VPN deste computador (\"eth1\") já usa o endereço 10.7.0.2. Desligue-a para "
            "conectar a VPN do servidor.");
  EXPECT_EQ(held.ran.size(), 1u);

  ScriptedTools refused;
  // Here the add exits with 2, so the error is the full ip command line, a colon, then ip's
  // output.
  refused.answer("10.7.0.2/32", ToolOutput{2, "Error: ipv4: Address already assigned."});
  EXPECT_EQ(make_tunnel_network(refused, names)
                ->set_interface_address(23, {IpAddress::v4(10, 7, 0, 2), 32})
                .error(),
            "ip -4 address add 10.7.0.2/32 dev nuvra0: Error: ipv4: Address already assigned.");

  // Index 7 has no name, so the call fails before running anything.
  ScriptedTools missing;
  EXPECT_FALSE(make_tunnel_network(missing, names)
                   ->set_interface_address(7, {IpAddress::v4(10, 7, 0, 2), 32})
                   .ok());
  EXPECT_TRUE(missing.ran.empty());
}

TEST(LinuxTunnelNetwork, PinFollowsTheRouteToTheEndpoint) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Result<ToolOutput>>> answers;
    std::vector<Call> expected;
  };
  // Each case scripts the answers to route get and the default-route query, and lists the calls
  // pinning must make; the old pin is deleted first in every case.
  const Case cases[] = {
      {"through a gateway",
       {{"get", ToolOutput{0, "198.18.0.1 via 192.168.1.1 dev eth0 src 192.168.1.5 uid 0"}}},
       {DELETE_PIN,
        ROUTE_GET,
        {"ip",
         {"-4", "route", "add", "198.18.0.1/32", "via", "192.168.1.1", "dev", "eth0", "metric",
          "1"}}}},
      {"on the link",
       {{"get", ToolOutput{0, "198.18.0.1 dev veth-a src 198.18.0.2 uid 0"}}},
       {DELETE_PIN,
        ROUTE_GET,
        {"ip", {"-4", "route", "add", "198.18.0.1/32", "dev", "veth-a", "metric", "1"}}}},
      {"no answer: the default route",
       {{"get", ToolOutput{2, ""}}, {"default", ToolOutput{0, "default via 10.0.0.1 dev eth0"}}},
       {DELETE_PIN,
        ROUTE_GET,
        DEFAULTS,
        {"ip", {"-4", "route", "add", "198.18.0.1/32", "via", "10.0.0.1", "metric", "1"}}}},
      {"no default route either",
       {{"get", ToolOutput{2, ""}}, {"default", ToolOutput{0, ""}}},
       {DELETE_PIN, ROUTE_GET, DEFAULTS}},
  };
  // A failed route get yields empty output, so the default route is used, and the pin is added via
  // its gateway without dev. With no default route either, pinning adds nothing and still
  // succeeds.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTools tools;
    for (const auto& [needle, result] : c.answers) tools.answer(needle, result);
    EXPECT_TRUE(make_tunnel_network(tools, names)->pin_endpoint_route(ENDPOINT).ok());
    EXPECT_EQ(tools.ran, c.expected);
  }

  // When the lookup and the default query cannot run, the deletion and lookup results are ignored,
  // but the default query's error is returned with the "gw: " prefix.
  ScriptedTools no_ip;
  no_ip.answer("default", Error{"No such file or directory (os error 2)"});
  no_ip.answer("get", Error{"No such file or directory (os error 2)"});
  EXPECT_EQ(make_tunnel_network(no_ip, names)->pin_endpoint_route(ENDPOINT).error(),
            "gw: No such file or directory (os error 2)");
  // An IPv6 endpoint is accepted without running anything.
  ScriptedTools untouched;
  EXPECT_TRUE(
      make_tunnel_network(untouched, names)->pin_endpoint_route(IpAddress::v6({0x20, 0x01})).ok());
  EXPECT_TRUE(untouched.ran.empty());
}

}  // namespace
}  // namespace nuvra::platform::linux_os
