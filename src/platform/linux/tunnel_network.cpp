// The tunnel's network configuration on Linux, with iproute2. One link MTU serves both
// address families; Linux has no interface metric, and the tunnel's routes are more
// specific than the default route, which is what the low metric achieves on Windows. DNS
// servers go to systemd-resolved through resolvectl where it exists and are skipped where
// it does not.
#include "platform/linux/tunnel_network.h"

#include <net/if.h>

#include <cerrno>
#include <utility>

#include "platform/linux/ip_output.h"
#include "platform/linux/tool_runner_process.h"
#include "platform/os_error.h"

namespace nuvra::platform::linux_os {
namespace {

using Args = std::vector<std::string>;

std::string half_text(Ipv6Half half) { return half == Ipv6Half::lower ? "::/1" : "8000::/1"; }

std::string host_prefix(const IpAddress& ip) { return ip_text(ip) + "/32"; }

class LinuxTunnelNetwork final : public TunnelNetwork {
 public:
  LinuxTunnelNetwork(ToolRunner& tools, InterfaceNameOf name_of)
      : tools_(tools), name_of_(std::move(name_of)) {}

  Status set_interface_address(std::uint32_t if_index, const Ipv4Cidr& address) override {
    const auto name = name_of_(if_index);
    if (!name) return Error{"ip: " + os_error_text(ENODEV)};
    // Windows refuses an address that another interface holds; Linux would accept the
    // duplicate silently, so it is refused here the same way.
    const std::string owner =
        interface_holding_address(query({"-o", "-4", "address", "show"}), ip_text(address.address));
    if (!owner.empty() && owner != *name) {
      return Error{address_conflict_text(owner, address.address)};
    }
    NUVRA_RETURN_IF_ERROR(ip({"-4", "address", "flush", "dev", *name}));
    return ip({"-4", "address", "add", address.normalised(), "dev", *name});
  }

  void set_interface_mtu(std::uint32_t if_index, std::uint16_t mtu) override {
    if (const auto name = name_of_(if_index)) {
      (void)ip({"link", "set", "dev", *name, "mtu", std::to_string(mtu)});
    }
  }

  void set_interface_metric(std::uint32_t) override {}

  void set_dns_servers(std::uint32_t if_index, const std::vector<std::string>& servers) override {
    const auto name = name_of_(if_index);
    if (!name || servers.empty()) return;
    Args args{"dns", *name};
    args.insert(args.end(), servers.begin(), servers.end());
    (void)tools_.run("resolvectl", args);
  }

  Status add_ipv4_route(std::uint32_t if_index, const Ipv4Cidr& destination,
                        const IpAddress&) override {
    // The next hop is the tunnel's own address, that is: on the adapter's link.
    const auto name = name_of_(if_index);
    if (!name) return Error{"ip: " + os_error_text(ENODEV)};
    return ip({"-4", "route", "add", destination.normalised(), "dev", *name});
  }

  void delete_ipv4_route(std::uint32_t if_index, const Ipv4Cidr& destination) override {
    if (const auto name = name_of_(if_index)) {
      (void)ip({"-4", "route", "del", destination.normalised(), "dev", *name});
    }
  }

  Status add_ipv6_route(std::uint32_t if_index, Ipv6Half half) override {
    const auto name = name_of_(if_index);
    if (!name) return Error{"ip: " + os_error_text(ENODEV)};
    return ip({"-6", "route", "add", half_text(half), "dev", *name});
  }

  void delete_ipv6_route(std::uint32_t if_index, Ipv6Half half) override {
    if (const auto name = name_of_(if_index)) {
      (void)ip({"-6", "route", "del", half_text(half), "dev", *name});
    }
  }

  Status pin_endpoint_route(const IpAddress& endpoint) override {
    if (!endpoint.is_v4()) return Ok{};
    delete_host_route(endpoint);
    if (const auto hop = parse_route_get(query({"-4", "route", "get", ip_text(endpoint)}))) {
      Args args{"-4", "route", "add", host_prefix(endpoint)};
      if (hop->gateway != "0.0.0.0") args.insert(args.end(), {"via", hop->gateway});
      args.insert(args.end(), {"dev", hop->device, "metric", "1"});
      (void)ip(args);
      return Ok{};
    }
    auto defaults = tools_.run("ip", {"-4", "route", "show", "default"});
    if (!defaults) return Error{"gw: " + defaults.error()};
    const std::string gateway = parse_default_gateway(defaults->output);
    if (!gateway.empty() && gateway != "0.0.0.0") {
      (void)ip({"-4", "route", "add", host_prefix(endpoint), "via", gateway, "metric", "1"});
    }
    return Ok{};
  }

  void delete_host_route(const IpAddress& endpoint) override {
    if (endpoint.is_v4()) (void)ip({"-4", "route", "del", host_prefix(endpoint)});
  }

 private:
  // One ip call. Errors: "ip: {system text}" when it cannot start, "ip {args}: {output}"
  // for a non-zero exit.
  Status ip(const Args& args) {
    auto result = tools_.run("ip", args);
    if (!result) return Error{"ip: " + result.error()};
    if (result->exit_code == 0) return Ok{};
    std::string command = "ip";
    for (const std::string& arg : args) command += " " + arg;
    return Error{command + ": " + result->output};
  }

  // The output of a successful ip query; empty otherwise.
  std::string query(const Args& args) {
    auto result = tools_.run("ip", args);
    if (!result || result->exit_code != 0) return {};
    return std::move(result->output);
  }

  ToolRunner& tools_;
  const InterfaceNameOf name_of_;
};

// ip and resolvectl from the usual system folders, standard error joined to standard
// output so that ip's own failure text reaches the caller.
class SystemTools final : public ToolRunner {
 public:
  Result<ToolOutput> run(std::string_view tool, const Args& args) override {
    const std::string& path = tool == "ip"           ? ip_path_
                              : tool == "resolvectl" ? resolvectl_path_
                                                     : unknown_;
    if (path.empty()) return Error{os_error_text(ENOENT)};
    Args argv{path};
    argv.insert(argv.end(), args.begin(), args.end());
    NUVRA_ASSIGN_OR_RETURN(const ProcessResult result, run_process(argv, true));
    return ToolOutput{result.exit_code, decode_tool_output(result.output)};
  }

 private:
  const std::string ip_path_ = find_program({"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"});
  const std::string resolvectl_path_ = find_program({"/usr/bin/resolvectl", "/bin/resolvectl"});
  const std::string unknown_;
};

std::optional<std::string> system_interface_name(std::uint32_t index) {
  char name[IF_NAMESIZE] = {};
  if (index == 0 || if_indextoname(index, name) == nullptr) return std::nullopt;
  return std::string(name);
}

}  // namespace

std::unique_ptr<TunnelNetwork> make_tunnel_network(ToolRunner& tools, InterfaceNameOf name_of) {
  return std::make_unique<LinuxTunnelNetwork>(tools, std::move(name_of));
}

}  // namespace nuvra::platform::linux_os

namespace nuvra::platform {

TunnelNetwork& system_tunnel_network() {
  static linux_os::SystemTools tools;
  static const std::unique_ptr<TunnelNetwork> network =
      linux_os::make_tunnel_network(tools, linux_os::system_interface_name);
  return *network;
}

}  // namespace nuvra::platform
