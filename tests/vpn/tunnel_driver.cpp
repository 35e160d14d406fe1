// Test driver: brings a tunnel up from a configuration file under a name, reports the
// handshake age once a second, rebuilds the tunnel on SIGHUP and takes it down on SIGINT
// or SIGTERM. Usage: nuvra_tunnel_driver <config file> <name> [report file]
// Each report is one line: "up", "error: <text>", "age <seconds>", "down", and with a
// report file also "net <step>" for each network step, just before the system carries it
// out.
#include <signal.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/tunnel_network.h"
#include "vpn/tunnel.h"

namespace {

void report(const char* path, const std::string& line) {
  if (path == nullptr) {
    std::cout << line << std::endl;
    return;
  }
  std::ofstream(path, std::ios::app) << line << std::endl;
}

using nuvra::IpAddress;
using nuvra::Ipv4Cidr;
using nuvra::Status;
using nuvra::platform::Ipv6Half;

std::string half_text(Ipv6Half half) { return half == Ipv6Half::lower ? "::/1" : "8000::/1"; }

// The system's network, each step reported before it is carried out.
class ReportingNetwork final : public nuvra::platform::TunnelNetwork {
 public:
  ReportingNetwork(TunnelNetwork& system, const char* path) : system_(system), path_(path) {}

  Status set_interface_address(std::uint32_t if_index, const Ipv4Cidr& address) override {
    step("address " + address.normalised());
    return system_.set_interface_address(if_index, address);
  }
  void set_interface_mtu(std::uint32_t if_index, std::uint16_t mtu) override {
    step("mtu " + std::to_string(mtu));
    system_.set_interface_mtu(if_index, mtu);
  }
  void set_interface_metric(std::uint32_t if_index) override {
    step("metric");
    system_.set_interface_metric(if_index);
  }
  void set_dns_servers(std::uint32_t if_index, const std::vector<std::string>& servers) override {
    step("dns");
    system_.set_dns_servers(if_index, servers);
  }
  Status add_ipv4_route(std::uint32_t if_index, const Ipv4Cidr& destination,
                        const IpAddress& next_hop) override {
    step("add " + destination.normalised() + " via " + nuvra::ip_text(next_hop));
    return system_.add_ipv4_route(if_index, destination, next_hop);
  }
  void delete_ipv4_route(std::uint32_t if_index, const Ipv4Cidr& destination) override {
    step("delete " + destination.normalised());
    system_.delete_ipv4_route(if_index, destination);
  }
  Status add_ipv6_route(std::uint32_t if_index, Ipv6Half half) override {
    step("add " + half_text(half));
    return system_.add_ipv6_route(if_index, half);
  }
  void delete_ipv6_route(std::uint32_t if_index, Ipv6Half half) override {
    step("delete " + half_text(half));
    system_.delete_ipv6_route(if_index, half);
  }
  Status pin_endpoint_route(const IpAddress& endpoint) override {
    step("pin " + nuvra::ip_text(endpoint));
    return system_.pin_endpoint_route(endpoint);
  }
  void delete_host_route(const IpAddress& endpoint) override {
    step("unpin " + nuvra::ip_text(endpoint));
    system_.delete_host_route(endpoint);
  }

 private:
  void step(const std::string& what) {
    if (path_ != nullptr) report(path_, "net " + what);
  }

  TunnelNetwork& system_;
  const char* path_;
};

bool bring_up(nuvra::platform::TunnelNetwork& network, const std::string& config,
              const std::string& name, const char* path) {
  const nuvra::Status status = nuvra::vpn::tunnel_up(network, config, name);
  report(path, status.ok() ? "up" : "error: " + status.error());
  return status.ok();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: nuvra_tunnel_driver <config file> <name> [report file]\n";
    return 2;
  }
  const char* report_path = argc > 3 ? argv[3] : nullptr;
  std::stringstream config;
  config << std::ifstream(argv[1]).rdbuf();

  // Blocked before any worker starts, so only this thread ever takes the signals.
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  ReportingNetwork network(nuvra::platform::system_tunnel_network(), report_path);
  if (!bring_up(network, config.str(), argv[2], report_path)) return 1;
  const timespec one_second{1, 0};
  for (;;) {
    const int signal = sigtimedwait(&signals, nullptr, &one_second);
    if (signal == SIGINT || signal == SIGTERM) break;
    if (signal == SIGHUP && !bring_up(network, config.str(), argv[2], report_path)) return 1;
    report(report_path, "age " + std::to_string(nuvra::vpn::handshake_age_seconds()));
  }
  nuvra::vpn::tunnel_down();
  report(report_path, "down");
  return 0;
}
