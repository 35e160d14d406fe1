// The route plan against a recording network: which intents, in which order.
#include "vpn/network_config.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "vpn/cidr.h"

namespace nuvra::vpn {
namespace {

std::vector<Ipv4Cidr> cidrs(std::initializer_list<const char*> texts) {
  std::vector<Ipv4Cidr> out;
  for (const char* text : texts) out.push_back(parse_ipv4_cidr(text).value());
  return out;
}

std::string half(platform::Ipv6Half h) {
  return h == platform::Ipv6Half::lower ? "::/1" : "8000::/1";
}

// Writes each intent as one line; the routes named in `failing` fail.
class RecordingNetwork : public platform::TunnelNetwork {
 public:
  std::set<std::string> failing;
  std::vector<std::string> calls;

  Status set_interface_address(std::uint32_t, const Ipv4Cidr&) override { return Ok{}; }
  void set_interface_mtu(std::uint32_t, std::uint16_t) override {}
  void set_interface_metric(std::uint32_t) override {}
  void set_dns_servers(std::uint32_t, const std::vector<std::string>&) override {}
  Status add_ipv4_route(std::uint32_t if_index, const Ipv4Cidr& destination,
                        const IpAddress& next_hop) override {
    return record("add " + destination.normalised() + " if " + std::to_string(if_index) + " via " +
                  ip_text(next_hop));
  }
  void delete_ipv4_route(std::uint32_t if_index, const Ipv4Cidr& destination) override {
    (void)record("delete " + destination.normalised() + " if " + std::to_string(if_index));
  }
  Status add_ipv6_route(std::uint32_t if_index, platform::Ipv6Half h) override {
    return record("add " + half(h) + " if " + std::to_string(if_index));
  }
  void delete_ipv6_route(std::uint32_t if_index, platform::Ipv6Half h) override {
    (void)record("delete " + half(h) + " if " + std::to_string(if_index));
  }
  Status pin_endpoint_route(const IpAddress&) override { return Ok{}; }
  void delete_host_route(const IpAddress&) override {}

 private:
  Status record(const std::string& call) {
    calls.push_back(call);
    for (const std::string& route : failing) {
      if (call.find(" " + route + " ") != std::string::npos) return Error{"falhou"};
    }
    return Ok{};
  }
};

const IpAddress TUNNEL_IP = IpAddress::v4(10, 7, 0, 2);

TEST(AddRoutes, FullTunnelBecomesHalvesInOrder) {
  RecordingNetwork network;
  const RouteOutcome outcome =
      add_routes(network, 9, TUNNEL_IP, cidrs({"0.0.0.0/0", "10.0.0.0/8", "0.0.0.0/1"}));
  EXPECT_EQ(network.calls,
            (std::vector<std::string>{
                "add ::/1 if 9", "add 8000::/1 if 9", "add 0.0.0.0/1 if 9 via 10.7.0.2",
                "add 128.0.0.0/1 if 9 via 10.7.0.2", "add 10.0.0.0/8 if 9 via 10.7.0.2",
                "add 0.0.0.0/1 if 9 via 10.7.0.2",  // only prefix 0 is a full tunnel
            }));
  EXPECT_EQ(outcome.routes, cidrs({"0.0.0.0/1", "128.0.0.0/1", "10.0.0.0/8", "0.0.0.0/1"}));
  EXPECT_TRUE(outcome.ipv6_blocked);

  RecordingNetwork idle;
  const RouteOutcome nothing = add_routes(idle, 9, TUNNEL_IP, {});
  EXPECT_TRUE(idle.calls.empty());
  EXPECT_FALSE(nothing.ipv6_blocked);
}

TEST(AddRoutes, RecordsEveryTriedPrefixAndTheIpv6Outcome) {
  struct Case {
    std::set<std::string> failing;
    bool ipv6_blocked;
  };
  const Case cases[] = {
      {{}, true},
      {{"::/1"}, true},
      {{"::/1", "8000::/1"}, false},
      {{"0.0.0.0/1", "10.0.0.0/8"}, true},
  };
  for (const auto& c : cases) {
    RecordingNetwork network;
    network.failing = c.failing;
    const RouteOutcome outcome =
        add_routes(network, 4, TUNNEL_IP, cidrs({"0.0.0.0/0", "10.0.0.0/8"}));
    EXPECT_EQ(outcome.routes, cidrs({"0.0.0.0/1", "128.0.0.0/1", "10.0.0.0/8"}));
    EXPECT_EQ(outcome.ipv6_blocked, c.ipv6_blocked);
    EXPECT_EQ(network.calls.size(), 5u);
  }
}

TEST(RemoveRoutes, UndoesRoutesThenIpv6) {
  RecordingNetwork network;
  remove_routes(network, 9, cidrs({"0.0.0.0/1", "10.0.0.0/8"}), true);
  EXPECT_EQ(network.calls,
            (std::vector<std::string>{"delete 0.0.0.0/1 if 9", "delete 10.0.0.0/8 if 9",
                                      "delete ::/1 if 9", "delete 8000::/1 if 9"}));
  RecordingNetwork untouched;
  remove_routes(untouched, 9, {}, false);
  EXPECT_TRUE(untouched.calls.empty());
}

}  // namespace
}  // namespace nuvra::vpn
