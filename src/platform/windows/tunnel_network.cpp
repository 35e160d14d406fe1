// The tunnel's network configuration on Windows: each intent is one or more of the
// system's own command lines (network_commands.h), run without a console window.
//
// Only the address command's failure counts. Tear-down lines are started directly and
// their outcome, output and even a failure to start are ignored.
#include "platform/windows/tunnel_network.h"

#include "base/text.h"
#include "platform/windows/network_commands.h"
#include "platform/windows/system_tool.h"

namespace nuvra::platform::windows {
namespace {

Status run_netsh_command(ToolRunner& tools, const ToolCommand& command) {
  return run_netsh(tools, command.args);
}

void run_ignoring_outcome(ToolRunner& tools, const ToolCommand& command) {
  (void)tools.run(command.tool, command.args);
}

// The output of a query, empty when the tool could not start.
std::string query_output(ToolRunner& tools, const ToolCommand& command) {
  auto result = tools.run(command.tool, command.args);
  return result ? std::move(result->output) : std::string();
}

class WindowsTunnelNetwork final : public TunnelNetwork {
 public:
  explicit WindowsTunnelNetwork(ToolRunner& tools) : tools_(tools) {}

  Status set_interface_address(std::uint32_t if_index, const Ipv4Cidr& address) override {
    const ToolCommand command =
        address_command(if_index, ip_text(address.address), prefix_to_mask(address.prefix));
    return explain_address_conflict(run_netsh_command(tools_, command), address.address);
  }

  void set_interface_mtu(std::uint32_t if_index, std::uint16_t mtu) override {
    for (const ToolCommand& command : mtu_commands(if_index, mtu)) {
      (void)run_netsh_command(tools_, command);
    }
  }

  void set_interface_metric(std::uint32_t if_index) override {
    for (const ToolCommand& command : metric_commands(if_index)) {
      (void)run_netsh_command(tools_, command);
    }
  }

  void set_dns_servers(std::uint32_t if_index, const std::vector<std::string>& servers) override {
    for (const ToolCommand& command : dns_commands(if_index, servers)) {
      (void)run_netsh_command(tools_, command);
    }
  }

  Status add_ipv4_route(std::uint32_t if_index, const Ipv4Cidr& destination,
                        const IpAddress& next_hop) override {
    return run_netsh_command(tools_, ipv4_route_command(if_index, destination, ip_text(next_hop)));
  }

  void delete_ipv4_route(std::uint32_t if_index, const Ipv4Cidr& destination) override {
    run_ignoring_outcome(tools_, ipv4_route_removal_command(if_index, destination));
  }

  Status add_ipv6_route(std::uint32_t if_index, Ipv6Half half) override {
    return run_netsh_command(tools_, ipv6_route_command(if_index, half));
  }

  void delete_ipv6_route(std::uint32_t if_index, Ipv6Half half) override {
    run_ignoring_outcome(tools_, ipv6_route_removal_command(if_index, half));
  }

  Status pin_endpoint_route(const IpAddress& endpoint) override {
    if (!endpoint.is_v4()) return Ok{};
    const std::string ep = ip_text(endpoint);
    delete_host_route(endpoint);

    const std::string answer = query_output(tools_, find_route_command(ep));
    const std::vector<std::string_view> words = split_words(answer);
    const std::string_view gateway = words.empty() ? std::string_view() : words[0];
    if (words.size() >= 2 && is_ascii_digits(words[1])) {
      const std::string_view index = words[1];
      if (parse_strict_ipv4(gateway) && gateway != "0.0.0.0") {
        run_ignoring_outcome(tools_, host_route_command(ep, gateway, index));
        return Ok{};
      }
      if (gateway == "0.0.0.0") {
        (void)run_netsh_command(tools_, on_link_host_route_command(ep, index));
        return Ok{};
      }
    }

    // No usable answer: the next hop of the lowest-metric default route, whatever it says,
    // as one argument of route.exe.
    const ToolCommand fallback = default_gateway_command();
    auto default_gateway = tools_.run(fallback.tool, fallback.args);
    if (!default_gateway) return Error{"gw: " + default_gateway.error()};
    const std::string& next_hop = default_gateway->output;
    if (!next_hop.empty() && next_hop != "0.0.0.0") {
      run_ignoring_outcome(tools_, host_route_command(ep, next_hop, ""));
    }
    return Ok{};
  }

  void delete_host_route(const IpAddress& endpoint) override {
    run_ignoring_outcome(tools_, delete_host_route_command(ip_text(endpoint)));
  }

 private:
  // A refused address becomes the conflict text when another interface holds it.
  Status explain_address_conflict(Status result, const IpAddress& ip) {
    // Only an IPv4 address goes into the PowerShell query, so no text can reach its script.
    if (result.ok() || !ip.is_v4()) return result;
    auto owner = tools_.run("powershell", address_owner_command(ip_text(ip)).args);
    if (!owner || owner->output.empty()) return result;
    return Error{address_conflict_text(owner->output, ip)};
  }

  ToolRunner& tools_;
};

}  // namespace

Status run_netsh(ToolRunner& tools, const std::vector<std::string>& args) {
  auto result = tools.run("netsh", args);
  if (!result) return Error{"netsh falhou: " + result.error()};
  if (result->exit_code == 0) return Ok{};
  return Error{"netsh " + format_argument_list(args) + ": " + result->output};
}

std::unique_ptr<TunnelNetwork> make_tunnel_network(ToolRunner& tools) {
  return std::make_unique<WindowsTunnelNetwork>(tools);
}

}  // namespace nuvra::platform::windows

namespace nuvra::platform {

TunnelNetwork& system_tunnel_network() {
  static const std::unique_ptr<TunnelNetwork> network =
      windows::make_tunnel_network(windows::system_tool_runner());
  return *network;
}

}  // namespace nuvra::platform
