// The exact lines of every intent, through a scripted tool runner.
#include "platform/windows/tunnel_network.h"

#include <gtest/gtest.h>

#include "platform/testing/scripted_tools.h"
#include "platform/windows/network_commands.h"

namespace nuvra::platform::windows {
namespace {

using Args = std::vector<std::string>;

// Builds an Ipv4Cidr from four octets and a prefix length.
Ipv4Cidr cidr(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint8_t prefix) {
  return Ipv4Cidr{IpAddress::v4(a, b, c, d), prefix};
}

using testing::ScriptedTools;

// This is the exact lookup that pin_endpoint_route sends for 203.0.113.7. It prints the next hop
// and the interface index on one line, separated by a space, and pin_endpoint_route splits that
// line into words.
const std::string FIND_ROUTE_SCRIPT =
    "$r = Find-NetRoute -RemoteIPAddress '203.0.113.7' -ErrorAction SilentlyContinue | "
    "Where-Object { $_.NextHop } | Select-Object -First 1; if ($r) { \"$($r.NextHop) "
    "$($r.InterfaceIndex)\" }";
// This is the fallback query. It prints only the next hop of the default route with the lowest
// RouteMetric.
const std::string DEFAULT_GATEWAY_SCRIPT =
    "(Get-NetRoute -DestinationPrefix '0.0.0.0/0' | Sort-Object RouteMetric | Select-Object "
    "-First 1).NextHop";
// Every pin starts with this line, because pin_endpoint_route clears any earlier host route before
// its lookup.
const ToolCommand DELETE_PIN{"route", {"delete", "203.0.113.7"}};
// The lookup passes -NonInteractive and the fallback does not. Commands are compared argument by
// argument, so that difference matters.
const ToolCommand FIND_ROUTE{"powershell",
                             {"-NoProfile", "-NonInteractive", "-Command", FIND_ROUTE_SCRIPT}};
const ToolCommand DEFAULT_GATEWAY{"powershell", {"-NoProfile", "-Command", DEFAULT_GATEWAY_SCRIPT}};

// Gives a tool output whose exit code defaults to 0, which run_netsh treats as success.
ToolOutput output(std::string text, int exit_code = 0) {
  return ToolOutput{exit_code, std::move(text)};
}

TEST(NetworkCommands, ConfigurationLines) {
  EXPECT_EQ(address_command(23, "10.7.0.2", "255.255.255.255"),
            (ToolCommand{"netsh",
                         {"interface", "ipv4", "set", "address", "23", "static", "10.7.0.2",
                          "255.255.255.255"}}));
  // At 1280 there is a line for IPv4 and a line for IPv6. At 1279 or 576, which are below the IPv6
  // minimum link MTU of 1280, only one line remains.
  EXPECT_EQ(
      mtu_commands(23, 1280),
      (std::vector<ToolCommand>{
          {"netsh", {"interface", "ipv4", "set", "subinterface", "23", "mtu=1280", "store=active"}},
          {"netsh",
           {"interface", "ipv6", "set", "subinterface", "23", "mtu=1280", "store=active"}}}));
  EXPECT_EQ(mtu_commands(23, 1279).size(), 1u);
  EXPECT_EQ(mtu_commands(23, 576).size(), 1u);
  EXPECT_EQ(metric_commands(7),
            (std::vector<ToolCommand>{
                {"netsh", {"interface", "ipv4", "set", "interface", "7", "metric=1"}},
                {"netsh", {"interface", "ipv6", "set", "interface", "7", "metric=1"}}}));
  // The first server replaces the list as the static primary. Every later server is added with
  // index=2, and an empty list gives no lines at all.
  EXPECT_EQ(
      dns_commands(7, {"1.1.1.1", "2606:4700:4700::1111", "9.9.9.9"}),
      (std::vector<ToolCommand>{
          {"netsh",
           {"interface", "ipv4", "set", "dnsservers", "7", "static", "1.1.1.1", "primary"}},
          {"netsh",
           {"interface", "ipv4", "add", "dnsservers", "7", "2606:4700:4700::1111", "index=2"}},
          {"netsh", {"interface", "ipv4", "add", "dnsservers", "7", "9.9.9.9", "index=2"}}}));
  EXPECT_TRUE(dns_commands(7, {}).empty());
}

TEST(TunnelNetwork, RouteLines) {
  // With no answers scripted, each run succeeds. tools.ran records every command in the order it
  // was run.
  ScriptedTools tools;
  auto network = make_tunnel_network(tools);
  EXPECT_TRUE(network->add_ipv6_route(9, Ipv6Half::lower).ok());
  EXPECT_TRUE(network->add_ipv6_route(9, Ipv6Half::upper).ok());
  EXPECT_TRUE(network->add_ipv4_route(9, cidr(0, 0, 0, 0, 1), IpAddress::v4(10, 7, 0, 2)).ok());
  EXPECT_TRUE(network->add_ipv4_route(9, cidr(10, 0, 0, 0, 8), IpAddress::v4(10, 7, 0, 2)).ok());
  network->delete_ipv4_route(9, cidr(10, 0, 0, 0, 8));
  network->delete_ipv6_route(9, Ipv6Half::lower);
  network->delete_ipv6_route(9, Ipv6Half::upper);
  network->delete_host_route(IpAddress::v4(203, 0, 113, 7));
  EXPECT_EQ(
      tools.ran,
      (std::vector<ToolCommand>{
          {"netsh", {"interface", "ipv6", "add", "route", "::/1", "9", "store=active"}},
          {"netsh", {"interface", "ipv6", "add", "route", "8000::/1", "9", "store=active"}},
          {"netsh",
           {"interface", "ipv4", "add", "route", "0.0.0.0/1", "9", "10.7.0.2", "store=active"}},
          {"netsh",
           {"interface", "ipv4", "add", "route", "10.0.0.0/8", "9", "10.7.0.2", "store=active"}},
          {"netsh", {"interface", "ipv4", "delete", "route", "10.0.0.0/8", "9"}},
          {"netsh", {"interface", "ipv6", "delete", "route", "::/1", "9"}},
          {"netsh", {"interface", "ipv6", "delete", "route", "8000::/1", "9"}},
          DELETE_PIN}));
}

TEST(TunnelNetwork, RouteAddFailuresAreReportedAndRemovalsIgnoreEverything) {
  ScriptedTools tools;
  tools.answer("::/1", output("falhou", 1));
  tools.answer("8000::/1", Error{"no netsh"});
  tools.answer("10.0.0.0/8", Error{"no netsh"});
  auto network = make_tunnel_network(tools);
  // The first add fails on a non-zero exit and the second because netsh cannot start. Both reach
  // the caller as errors.
  EXPECT_FALSE(network->add_ipv6_route(4, Ipv6Half::lower).ok());
  EXPECT_FALSE(network->add_ipv6_route(4, Ipv6Half::upper).ok());
  network->delete_ipv4_route(4, cidr(10, 0, 0, 0, 8));  // cannot start: nothing to report
  // ran also counts the removal that could not start, so there are three entries.
  EXPECT_EQ(tools.ran.size(), 3u);
}

TEST(TunnelNetwork, SettingsRunEveryLine) {
  ScriptedTools tools;
  auto network = make_tunnel_network(tools);
  network->set_interface_mtu(23, 1280);
  network->set_interface_mtu(23, 1279);
  network->set_interface_metric(23);
  network->set_dns_servers(23, {"1.1.1.1", "9.9.9.9"});
  std::vector<ToolCommand> expected = mtu_commands(23, 1280);
  for (const auto& lines :
       {mtu_commands(23, 1279), metric_commands(23), dns_commands(23, {"1.1.1.1", "9.9.9.9"})}) {
    expected.insert(expected.end(), lines.begin(), lines.end());
  }
  EXPECT_EQ(tools.ran, expected);
  // 2 MTU lines at 1280, plus 1 at 1279, plus 2 metric lines, plus 2 DNS lines, gives 7, in call
  // order.
  EXPECT_EQ(tools.ran.size(), 7u);
}

TEST(NetworkCommands, ArgumentListEscapesQuotesAndBackslashes) {
  // Each argument is quoted, with its quotes and backslashes escaped by a backslash. The arguments
  // are joined by a comma and a space inside brackets.
  EXPECT_EQ(format_argument_list({"interface", "a \"b\"", "c\\d"}),
            "[\"interface\", \"a \\\"b\\\"\", \"c\\\\d\"]");
  EXPECT_EQ(format_argument_list({}), "[]");
}

TEST(RunNetsh, ReportsStartFailuresAndExitCodes) {
  ScriptedTools tools;
  tools.answer("fails-to-start", Error{"O sistema não pode encontrar o arquivo (os error 2)"});
  tools.answer("refused", output("O objeto já existe.", 1));
  EXPECT_TRUE(run_netsh(tools, {"ok"}).ok());
  EXPECT_EQ(run_netsh(tools, {"fails-to-start"}).error(),
            "netsh falhou: O sistema não pode encontrar o arquivo (os error 2)");
  // A non-zero exit keeps the tool's own output after the formatted argument list.
  EXPECT_EQ(run_netsh(tools, {"interface", "refused"}).error(),
            "netsh [\"interface\", \"refused\"]: O objeto já existe.");
}

TEST(SetInterfaceAddress, ExplainsAConflictWithTheOwnersAlias) {
  ScriptedTools tools;
  // "static" matches only the address command, so netsh fails it. The owner query then returns an
  // alias, and that alias becomes the conflict text.
  tools.answer("static", output("O objeto já existe.", 1));
  tools.answer("Get-NetIPAddress", output("Ethernet 3"));
  const Status status =
      make_tunnel_network(tools)->set_interface_address(23, cidr(10, 7, 0, 2, 24));
  EXPECT_EQ(status.error(),
            "Outra VPN deste computador (\"Ethernet 3\") já usa o endereço 10.7.0.2. Desligue-a "
            "para conectar a VPN do servidor.");
  ASSERT_EQ(tools.ran.size(), 2u);
  // A /24 prefix reaches netsh as 255.255.255.0.
  EXPECT_EQ(tools.ran[0].args.back(), "255.255.255.0");
  EXPECT_EQ(tools.ran[1],
            (ToolCommand{"powershell",
                         {"-NoProfile", "-NonInteractive", "-Command",
                          "(Get-NetIPAddress -IPAddress '10.7.0.2' -ErrorAction SilentlyContinue "
                          "| Select-Object -First 1).InterfaceAlias"}}));
}

TEST(SetInterfaceAddress, KeepsTheNetshTextWhenNoOwnerIsFound) {
  // An owner query that returns empty output and one that cannot start both leave the netsh error
  // as it was.
  for (bool powershell_starts : {true, false}) {
    ScriptedTools tools;
    tools.answer("static", output("Parâmetro incorreto.", 1));
    if (!powershell_starts) tools.answer("Get-NetIPAddress", Error{"no powershell"});
    EXPECT_EQ(make_tunnel_network(tools)->set_interface_address(5, cidr(10, 7, 0, 2, 32)).error(),
              "netsh [\"interface\", \"ipv4\", \"set\", \"address\", \"5\", \"static\", "
              "\"10.7.0.2\", \"255.255.255.255\"]: Parâmetro incorreto.");
  }
  ScriptedTools tools;
  // A successful address change skips the owner query, so only one command runs.
  EXPECT_TRUE(make_tunnel_network(tools)->set_interface_address(5, cidr(10, 7, 0, 2, 32)).ok());
  EXPECT_EQ(tools.ran.size(), 1u);
}

TEST(PinEndpointRoute, FollowsTheAnswerOfTheRouteLookup) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Result<ToolOutput>>> answers;
    std::vector<ToolCommand> expected;
  };
  const Case cases[] = {
      {"gateway and interface",
       {{"Find-NetRoute", output("192.168.1.1 12")}},
       {DELETE_PIN,
        FIND_ROUTE,
        {"route",
         {"add", "203.0.113.7", "mask", "255.255.255.255", "192.168.1.1", "metric", "1", "if",
          "12"}}}},
      {"on the local link",
       {{"Find-NetRoute", output("0.0.0.0 7")}},
       {DELETE_PIN,
        FIND_ROUTE,
        {"netsh",
         {"interface", "ipv4", "add", "route", "203.0.113.7/32", "7", "metric=1",
          "store=active"}}}},
      {"empty answer falls back to the default route",
       {{"Find-NetRoute", output("")}, {"Get-NetRoute", output("10.0.0.1")}},
       {DELETE_PIN,
        FIND_ROUTE,
        DEFAULT_GATEWAY,
        {"route", {"add", "203.0.113.7", "mask", "255.255.255.255", "10.0.0.1", "metric", "1"}}}},
      {"index that is not a number",
       {{"Find-NetRoute", output("192.168.1.1 x12")}, {"Get-NetRoute", output("")}},
       {DELETE_PIN, FIND_ROUTE, DEFAULT_GATEWAY}},
      {"IPv6 next hop",
       {{"Find-NetRoute", output("fe80::1 3")}, {"Get-NetRoute", output("0.0.0.0")}},
       {DELETE_PIN, FIND_ROUTE, DEFAULT_GATEWAY}},
      {"lookup cannot start",
       {{"Find-NetRoute", Error{"no powershell"}}, {"Get-NetRoute", output("10.0.0.1")}},
       {DELETE_PIN,
        FIND_ROUTE,
        DEFAULT_GATEWAY,
        {"route", {"add", "203.0.113.7", "mask", "255.255.255.255", "10.0.0.1", "metric", "1"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh ScriptedTools per case keeps each case's ran list on its own.
    ScriptedTools tools;
    for (const auto& [needle, result] : c.answers) tools.answer(needle, result);
    // Every case returns Ok, even when no route was added.
    EXPECT_TRUE(make_tunnel_network(tools)->pin_endpoint_route(IpAddress::v4(203, 0, 113, 7)).ok());
    EXPECT_EQ(tools.ran, c.expected);
  }
}

TEST(PinEndpointRoute, ReportsAFallbackThatCannotStartAndSkipsIpv6) {
  ScriptedTools tools;
  // The lookup is unanswered, so its output is empty and the fallback runs. The fallback fails to
  // start, so the whole call fails with "gw: " before the system text.
  tools.answer("Get-NetRoute", Error{"Acesso negado. (os error 5)"});
  EXPECT_EQ(make_tunnel_network(tools)->pin_endpoint_route(IpAddress::v4(203, 0, 113, 7)).error(),
            "gw: Acesso negado. (os error 5)");

  ScriptedTools untouched;
  // An IPv6 endpoint returns Ok before any tool runs.
  EXPECT_TRUE(make_tunnel_network(untouched)->pin_endpoint_route(IpAddress::v6({0x20, 0x01})).ok());
  EXPECT_TRUE(untouched.ran.empty());
}

}  // namespace
}  // namespace nuvra::platform::windows
