// One whole bring-up and tear-down of the tunnel's network through the Windows network
// configuration and the system tool runner, against the recording stand-ins that the
// test prefix holds at netsh.exe, route.exe and PowerShell: every line as the tools
// received it, in order.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/windows/system_tool.h"
#include "platform/windows/testing/recorded_tools.h"
#include "platform/windows/tunnel_network.h"
#include "vpn/network_config.h"

namespace nuvra::vpn {
namespace {

using Line = std::vector<std::string>;

// A line written as the tool's name and its arguments separated by single blanks.
Line words(const std::string& text) {
  Line line;
  std::istringstream stream(text);
  // Splits on any run of whitespace, so the PowerShell command, whose last argument holds blanks,
  // is spelled out word by word in expected instead.
  for (std::string word; stream >> word;) line.push_back(word);
  return line;
}

TEST(WindowsNetworkLines, BringUpAndTearDown) {
  platform::testing::RecordedTools tools("network-lines");
  tools.reply("POWERSHELL", "192.168.1.1 12\r\n");
  auto network = platform::windows::make_tunnel_network(platform::windows::system_tool_runner());

  const NetworkRequest request{
      Ipv4Cidr{IpAddress::v4(10, 7, 0, 2), 24},
      1420,
      {"1.1.1.1", "2606:4700:4700::1111", "9.9.9.9"},
      IpAddress::v4(203, 0, 113, 7),
      {Ipv4Cidr{IpAddress::v4(0, 0, 0, 0), 0}, Ipv4Cidr{IpAddress::v4(10, 0, 0, 0), 8}}};
  // 23 is the tunnel's interface index, and every netsh line below carries it.
  const auto configured = configure_network(*network, 23, request);
  ASSERT_TRUE(configured.ok()) << configured.error();
  // Tear-down works from what configure returned: it removes the tunnel routes in the order they
  // were added, IPv4 before IPv6, and then the endpoint's host route.
  release_network(*network, *configured);

  const std::vector<Line> expected{
      words("NETSH interface ipv4 set address 23 static 10.7.0.2 255.255.255.0"),
      words("NETSH interface ipv4 set subinterface 23 mtu=1420 store=active"),
      words("NETSH interface ipv6 set subinterface 23 mtu=1420 store=active"),
      words("NETSH interface ipv4 set interface 23 metric=1"),
      words("NETSH interface ipv6 set interface 23 metric=1"),
      words("NETSH interface ipv4 set dnsservers 23 static 1.1.1.1 primary"),
      words("NETSH interface ipv4 add dnsservers 23 2606:4700:4700::1111 index=2"),
      words("NETSH interface ipv4 add dnsservers 23 9.9.9.9 index=2"),
      words("ROUTE delete 203.0.113.7"),
      {"POWERSHELL", "-NoProfile", "-NonInteractive", "-Command",
       "$r = Find-NetRoute -RemoteIPAddress '203.0.113.7' -ErrorAction SilentlyContinue | "
       "Where-Object { $_.NextHop } | Select-Object -First 1; if ($r) { \"$($r.NextHop) "
       "$($r.InterfaceIndex)\" }"},
      words("ROUTE add 203.0.113.7 mask 255.255.255.255 192.168.1.1 metric 1 if 12"),
      words("NETSH interface ipv6 add route ::/1 23 store=active"),
      words("NETSH interface ipv6 add route 8000::/1 23 store=active"),
      words("NETSH interface ipv4 add route 0.0.0.0/1 23 10.7.0.2 store=active"),
      words("NETSH interface ipv4 add route 128.0.0.0/1 23 10.7.0.2 store=active"),
      words("NETSH interface ipv4 add route 10.0.0.0/8 23 10.7.0.2 store=active"),
      // tear-down
      words("NETSH interface ipv4 delete route 0.0.0.0/1 23"),
      words("NETSH interface ipv4 delete route 128.0.0.0/1 23"),
      words("NETSH interface ipv4 delete route 10.0.0.0/8 23"),
      words("NETSH interface ipv6 delete route ::/1 23"),
      words("NETSH interface ipv6 delete route 8000::/1 23"),
      words("ROUTE delete 203.0.113.7"),
  };
  // The whole ordered list is compared, so an extra, missing or reordered tool start fails the
  // test.
  EXPECT_EQ(tools.starts(), expected);
}

}  // namespace
}  // namespace nuvra::vpn
