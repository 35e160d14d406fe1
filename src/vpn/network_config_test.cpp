#include "vpn/network_config.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

namespace nuvra::vpn {
namespace {

using Args = std::vector<std::string>;

std::vector<Ipv4Cidr> cidrs(std::initializer_list<const char*> texts) {
  std::vector<Ipv4Cidr> out;
  for (const char* text : texts) out.push_back(parse_ipv4_cidr(text).value());
  return out;
}

// Records every command and answers it from a script; an unscripted command succeeds
// with no output.
class ScriptedTools : public platform::ToolRunner {
 public:
  // Answers the next command whose arguments contain `needle` (FIFO per needle).
  void answer(std::string needle, Result<platform::ToolOutput> result) {
    answers_.push_back({std::move(needle), std::move(result)});
  }
  Result<platform::ToolOutput> run(std::string_view tool, const Args& args) override {
    ran.push_back(ToolCommand{std::string(tool), args});
    for (auto it = answers_.begin(); it != answers_.end(); ++it) {
      for (const auto& arg : args) {
        if (arg.find(it->first) != std::string::npos) {
          auto result = std::move(it->second);
          answers_.erase(it);
          return result;
        }
      }
    }
    return platform::ToolOutput{};
  }
  std::vector<ToolCommand> ran;

 private:
  std::deque<std::pair<std::string, Result<platform::ToolOutput>>> answers_;
};

const std::string FIND_ROUTE_SCRIPT =
    "$r = Find-NetRoute -RemoteIPAddress '203.0.113.7' -ErrorAction SilentlyContinue | "
    "Where-Object { $_.NextHop } | Select-Object -First 1; if ($r) { \"$($r.NextHop) "
    "$($r.InterfaceIndex)\" }";
const std::string DEFAULT_GATEWAY_SCRIPT =
    "(Get-NetRoute -DestinationPrefix '0.0.0.0/0' | Sort-Object RouteMetric | Select-Object "
    "-First 1).NextHop";
const ToolCommand DELETE_PIN{"route", {"delete", "203.0.113.7"}};
const ToolCommand FIND_ROUTE{"powershell",
                             {"-NoProfile", "-NonInteractive", "-Command", FIND_ROUTE_SCRIPT}};
const ToolCommand DEFAULT_GATEWAY{"powershell", {"-NoProfile", "-Command", DEFAULT_GATEWAY_SCRIPT}};

platform::ToolOutput output(std::string text, int exit_code = 0) {
  return platform::ToolOutput{exit_code, std::move(text)};
}

TEST(NetworkCommands, ConfigurationLines) {
  EXPECT_EQ(address_command(23, "10.7.0.2", "255.255.255.255"),
            (ToolCommand{"netsh",
                         {"interface", "ipv4", "set", "address", "23", "static", "10.7.0.2",
                          "255.255.255.255"}}));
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

TEST(NetworkCommands, FullTunnelRouteOrder) {
  const auto steps = route_steps(9, "10.7.0.2", cidrs({"0.0.0.0/0", "10.0.0.0/8", "0.0.0.0/1"}));
  std::vector<Args> args;
  std::vector<Ipv4Cidr> recorded;
  for (const auto& step : steps) {
    args.push_back(step.command.args);
    if (step.kind == RouteStep::Kind::ipv4_route) recorded.push_back(step.cidr);
  }
  EXPECT_EQ(
      args,
      (std::vector<Args>{
          {"interface", "ipv6", "add", "route", "::/1", "9", "store=active"},
          {"interface", "ipv6", "add", "route", "8000::/1", "9", "store=active"},
          {"interface", "ipv4", "add", "route", "0.0.0.0/1", "9", "10.7.0.2", "store=active"},
          {"interface", "ipv4", "add", "route", "128.0.0.0/1", "9", "10.7.0.2", "store=active"},
          {"interface", "ipv4", "add", "route", "10.0.0.0/8", "9", "10.7.0.2", "store=active"},
          {"interface", "ipv4", "add", "route", "0.0.0.0/1", "9", "10.7.0.2", "store=active"}}));
  EXPECT_EQ(recorded, cidrs({"0.0.0.0/1", "128.0.0.0/1", "10.0.0.0/8", "0.0.0.0/1"}));
  EXPECT_TRUE(route_steps(9, "10.7.0.2", {}).empty());
}

TEST(NetworkCommands, RemovalUndoesRoutesThenIpv6) {
  EXPECT_EQ(route_removal_commands(9, cidrs({"0.0.0.0/1", "10.0.0.0/8"}), true),
            (std::vector<ToolCommand>{
                {"netsh", {"interface", "ipv4", "delete", "route", "0.0.0.0/1", "9"}},
                {"netsh", {"interface", "ipv4", "delete", "route", "10.0.0.0/8", "9"}},
                {"netsh", {"interface", "ipv6", "delete", "route", "::/1", "9"}},
                {"netsh", {"interface", "ipv6", "delete", "route", "8000::/1", "9"}}}));
  EXPECT_EQ(route_removal_commands(9, {}, false).size(), 0u);
}

TEST(NetworkCommands, ArgumentListEscapesQuotesAndBackslashes) {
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
  EXPECT_EQ(run_netsh(tools, {"interface", "refused"}).error(),
            "netsh [\"interface\", \"refused\"]: O objeto já existe.");
}

TEST(SetInterfaceAddress, ExplainsAConflictWithTheOwnersAlias) {
  ScriptedTools tools;
  tools.answer("static", output("O objeto já existe.", 1));
  tools.answer("Get-NetIPAddress", output("Ethernet 3"));
  const Status status = set_interface_address(tools, 23, cidrs({"10.7.0.2/24"})[0]);
  EXPECT_EQ(status.error(),
            "Outra VPN deste computador (\"Ethernet 3\") já usa o endereço 10.7.0.2. Desligue-a "
            "para conectar a VPN do servidor.");
  ASSERT_EQ(tools.ran.size(), 2u);
  EXPECT_EQ(tools.ran[0].args.back(), "255.255.255.0");
  EXPECT_EQ(tools.ran[1],
            (ToolCommand{"powershell",
                         {"-NoProfile", "-NonInteractive", "-Command",
                          "(Get-NetIPAddress -IPAddress '10.7.0.2' -ErrorAction SilentlyContinue "
                          "| Select-Object -First 1).InterfaceAlias"}}));
}

TEST(SetInterfaceAddress, KeepsTheNetshTextWhenNoOwnerIsFound) {
  for (bool powershell_starts : {true, false}) {
    ScriptedTools tools;
    tools.answer("static", output("Parâmetro incorreto.", 1));
    if (!powershell_starts) tools.answer("Get-NetIPAddress", Error{"no powershell"});
    EXPECT_EQ(set_interface_address(tools, 5, cidrs({"10.7.0.2/32"})[0]).error(),
              "netsh [\"interface\", \"ipv4\", \"set\", \"address\", \"5\", \"static\", "
              "\"10.7.0.2\", \"255.255.255.255\"]: Parâmetro incorreto.");
  }
  ScriptedTools tools;
  EXPECT_TRUE(set_interface_address(tools, 5, cidrs({"10.7.0.2/32"})[0]).ok());
  EXPECT_EQ(tools.ran.size(), 1u);
}

TEST(AddRoutes, RecordsEveryTriedPrefixAndTheIpv6Outcome) {
  struct Case {
    std::vector<std::string> failing;
    bool ipv6_blocked;
  };
  const Case cases[] = {
      {{}, true},
      {{"::/1"}, true},
      {{"::/1", "8000::/1"}, false},
      {{"0.0.0.0/1", "10.0.0.0/8"}, true},
  };
  for (const auto& c : cases) {
    ScriptedTools tools;
    for (const auto& needle : c.failing) tools.answer(needle, output("falhou", 1));
    const RouteOutcome outcome =
        add_routes(tools, 4, "10.7.0.2", cidrs({"0.0.0.0/0", "10.0.0.0/8"}));
    EXPECT_EQ(outcome.routes, cidrs({"0.0.0.0/1", "128.0.0.0/1", "10.0.0.0/8"}));
    EXPECT_EQ(outcome.ipv6_blocked, c.ipv6_blocked);
    EXPECT_EQ(tools.ran.size(), 5u);
  }
}

TEST(PinEndpointRoute, FollowsTheAnswerOfTheRouteLookup) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Result<platform::ToolOutput>>> answers;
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
    ScriptedTools tools;
    for (const auto& [needle, result] : c.answers) tools.answer(needle, result);
    EXPECT_TRUE(pin_endpoint_route(tools, IpAddress::v4(203, 0, 113, 7)).ok());
    EXPECT_EQ(tools.ran, c.expected);
  }
}

TEST(PinEndpointRoute, ReportsAFallbackThatCannotStartAndSkipsIpv6) {
  ScriptedTools tools;
  tools.answer("Get-NetRoute", Error{"Acesso negado. (os error 5)"});
  EXPECT_EQ(pin_endpoint_route(tools, IpAddress::v4(203, 0, 113, 7)).error(),
            "gw: Acesso negado. (os error 5)");

  ScriptedTools untouched;
  EXPECT_TRUE(pin_endpoint_route(untouched, IpAddress::v6({0x20, 0x01, 0x0d, 0xb8})).ok());
  EXPECT_TRUE(untouched.ran.empty());
}

}  // namespace
}  // namespace nuvra::vpn
