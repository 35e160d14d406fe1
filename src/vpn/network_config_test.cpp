// The network plan against a recording network: which intents, in which order, and which
// failures stop a bring-up.
#include "vpn/network_config.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/ipv4_cidr.h"

namespace nuvra::vpn {
namespace {

// Builds expected prefix lists from text; every literal passed here has to parse.
std::vector<Ipv4Cidr> cidrs(std::initializer_list<const char*> texts) {
  std::vector<Ipv4Cidr> out;
  for (const char* text : texts) out.push_back(parse_ipv4_cidr(text).value());
  return out;
}

// Gives the text the recorded lines use for each half; any value other than lower prints as
// "8000::/1".
std::string half(platform::Ipv6Half h) {
  return h == platform::Ipv6Half::lower ? "::/1" : "8000::/1";
}

// Writes each intent as one line; an intent one of whose words is in `failing` fails
// (the address, the pin and the routes are the intents that can).
class RecordingNetwork : public platform::TunnelNetwork {
 public:
  std::set<std::string> failing;
  // Holds every intent in call order, failed ones included, because record appends before it
  // checks for failure.
  std::vector<std::string> calls;

  Status set_interface_address(std::uint32_t if_index, const Ipv4Cidr& address) override {
    return record("address " + address.normalised() + " if " + std::to_string(if_index));
  }
  void set_interface_mtu(std::uint32_t if_index, std::uint16_t mtu) override {
    (void)record("mtu " + std::to_string(mtu) + " if " + std::to_string(if_index));
  }
  void set_interface_metric(std::uint32_t if_index) override {
    (void)record("metric if " + std::to_string(if_index));
  }
  void set_dns_servers(std::uint32_t if_index, const std::vector<std::string>& servers) override {
    std::string line = "dns";
    for (const std::string& server : servers) line += " " + server;
    (void)record(line + " if " + std::to_string(if_index));
  }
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
  Status pin_endpoint_route(const IpAddress& endpoint) override {
    return record("pin " + ip_text(endpoint));
  }
  void delete_host_route(const IpAddress& endpoint) override {
    (void)record("unpin " + ip_text(endpoint));
  }

 private:
  // Appends first, then splits the line on whitespace and fails at the first word found in
  // failing. The "falhou: <word>" text is what the address-refused case compares against.
  Status record(const std::string& call) {
    calls.push_back(call);
    std::istringstream words(call);
    for (std::string word; words >> word;) {
      if (failing.contains(word)) return Error{"falhou: " + word};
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

  // With no allowed IPs nothing is called, and ipv6_blocked keeps its false default.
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
  // Failures never change the recorded prefixes or the call count, only ipv6_blocked. One refused
  // half leaves it true, while both refused make it false.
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
  // remove_routes acts only on the list and flag it is given, here built by hand rather than by
  // add_routes.
  remove_routes(network, 9, cidrs({"0.0.0.0/1", "10.0.0.0/8"}), true);
  EXPECT_EQ(network.calls,
            (std::vector<std::string>{"delete 0.0.0.0/1 if 9", "delete 10.0.0.0/8 if 9",
                                      "delete ::/1 if 9", "delete 8000::/1 if 9"}));
  RecordingNetwork untouched;
  // An empty list with a false flag makes no calls at all.
  remove_routes(untouched, 9, {}, false);
  EXPECT_TRUE(untouched.calls.empty());
}

const IpAddress ENDPOINT = IpAddress::v4(203, 0, 113, 7);

NetworkRequest full_request() {
  return NetworkRequest{parse_ipv4_cidr("10.7.0.2/24").value(),
                        1380,
                        {"1.1.1.1", "9.9.9.9"},
                        ENDPOINT,
                        cidrs({"0.0.0.0/0", "10.0.0.0/8"})};
}

// The order when nothing stops the bring-up: the pin comes after DNS and before any route, and the
// IPv6 halves come before the IPv4 ones.
const std::vector<std::string> FULL_BRING_UP{
    "address 10.7.0.2/24 if 9",
    "mtu 1380 if 9",
    "metric if 9",
    "dns 1.1.1.1 9.9.9.9 if 9",
    "pin 203.0.113.7",
    "add ::/1 if 9",
    "add 8000::/1 if 9",
    "add 0.0.0.0/1 if 9 via 10.7.0.2",
    "add 128.0.0.0/1 if 9 via 10.7.0.2",
    "add 10.0.0.0/8 if 9 via 10.7.0.2",
};

// The MTU, metric and DNS steps report nothing, so they cannot stop a bring-up either.
TEST(ConfigureNetwork, RunsInOrderAndOnlyARefusedAddressStopsIt) {
  struct Case {
    const char* name;
    std::set<std::string> failing;
    std::vector<std::string> calls;
    bool ipv6_blocked;
  };
  // Only "address refused" shortens the calls. Refused pins and routes still let all ten steps
  // run. "every route refused" clears ipv6_blocked because both halves fail, while refusing only
  // ::/1 keeps it true.
  const Case cases[] = {
      {"everything accepted", {}, FULL_BRING_UP, true},
      {"address refused", {"address"}, {"address 10.7.0.2/24 if 9"}, false},
      {"pin refused", {"pin"}, FULL_BRING_UP, true},
      {"every route refused",
       {"::/1", "8000::/1", "0.0.0.0/1", "128.0.0.0/1", "10.0.0.0/8"},
       FULL_BRING_UP,
       false},
      {"pin and routes refused", {"pin", "::/1", "10.0.0.0/8"}, FULL_BRING_UP, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingNetwork network;
    network.failing = c.failing;
    const auto configured = configure_network(network, 9, full_request());
    EXPECT_EQ(network.calls, c.calls);
    // An address failure returns the network's error text, so there is no ConfiguredNetwork to
    // inspect.
    if (c.failing.contains("address")) {
      EXPECT_EQ(configured.error(), "falhou: address");
      continue;
    }
    ASSERT_TRUE(configured.ok());
    EXPECT_EQ(configured->if_index, 9u);
    EXPECT_EQ(configured->endpoint, ENDPOINT);
    // Refused routes are still recorded, so this list is the same in every case past the address.
    EXPECT_EQ(configured->added.routes, cidrs({"0.0.0.0/1", "128.0.0.0/1", "10.0.0.0/8"}));
    EXPECT_EQ(configured->added.ipv6_blocked, c.ipv6_blocked);
  }
}

TEST(ConfigureNetwork, SkipsDnsWithoutServersAndThePinForAnIpv6Endpoint) {
  NetworkRequest request = full_request();
  request.dns.clear();
  // An IPv6 endpoint gets no pin. With no DNS servers and no default route, the call list shrinks
  // to four lines.
  request.endpoint = IpAddress::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7});
  request.allowed_ips = cidrs({"10.0.0.0/8"});
  RecordingNetwork network;
  ASSERT_TRUE(configure_network(network, 3, request).ok());
  EXPECT_EQ(network.calls,
            (std::vector<std::string>{"address 10.7.0.2/24 if 3", "mtu 1380 if 3", "metric if 3",
                                      "add 10.0.0.0/8 if 3 via 10.7.0.2"}));
}

TEST(ReleaseNetwork, RemovesRoutesThenIpv6HalvesThenTheHostRoute) {
  struct Case {
    const char* name;
    IpAddress endpoint;
    std::vector<Ipv4Cidr> routes;
    bool ipv6_blocked;
    std::vector<std::string> calls;
  };
  // The second case stands for both halves refused at bring-up, so their deletes are skipped. The
  // third has an IPv6 endpoint and no routes, so release makes no call, not even unpin.
  const Case cases[] = {
      {"full tunnel",
       ENDPOINT,
       cidrs({"0.0.0.0/1", "128.0.0.0/1", "10.0.0.0/8"}),
       true,
       {"delete 0.0.0.0/1 if 9", "delete 128.0.0.0/1 if 9", "delete 10.0.0.0/8 if 9",
        "delete ::/1 if 9", "delete 8000::/1 if 9", "unpin 203.0.113.7"}},
      {"IPv6 halves refused at bring-up",
       ENDPOINT,
       cidrs({"0.0.0.0/1", "128.0.0.0/1"}),
       false,
       {"delete 0.0.0.0/1 if 9", "delete 128.0.0.0/1 if 9", "unpin 203.0.113.7"}},
      {"IPv6 endpoint, no routes", IpAddress::v6({0x20, 0x01}), {}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The record is filled by hand rather than by configure_network, so release_network is tested
    // on the record alone.
    ConfiguredNetwork configured;
    configured.if_index = 9;
    configured.endpoint = c.endpoint;
    configured.added.routes = c.routes;
    configured.added.ipv6_blocked = c.ipv6_blocked;
    RecordingNetwork network;
    release_network(network, configured);
    EXPECT_EQ(network.calls, c.calls);
  }
}

}  // namespace
}  // namespace nuvra::vpn
