#include "vpn/network_config.h"

#include "base/ip_address.h"
#include "base/text.h"
#include "vpn/cidr.h"

namespace nuvra::vpn {
namespace {

Status run_netsh_command(platform::ToolRunner& tools, const ToolCommand& command) {
  return run_netsh(tools, command.args);
}

// The output of a query, empty when the tool could not start.
std::string query_output(platform::ToolRunner& tools, const ToolCommand& command) {
  auto result = tools.run(command.tool, command.args);
  return result ? std::move(result->output) : std::string();
}

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

Status run_netsh(platform::ToolRunner& tools, const std::vector<std::string>& args) {
  auto result = tools.run("netsh", args);
  if (!result) return Error{"netsh falhou: " + result.error()};
  if (result->exit_code == 0) return Ok{};
  return Error{"netsh " + format_argument_list(args) + ": " + result->output};
}

void run_ignoring_outcome(platform::ToolRunner& tools, const ToolCommand& command) {
  (void)tools.run(command.tool, command.args);
}

Status explain_address_conflict(platform::ToolRunner& tools, Status result, const IpAddress& ip) {
  // Only an IPv4 address goes into the PowerShell query, so no text can reach its script.
  if (result.ok() || !ip.is_v4()) return result;
  const std::string ip_words = ip_text(ip);
  auto owner = tools.run("powershell", address_owner_command(ip_words).args);
  if (!owner || owner->output.empty()) return result;
  return Error{"Outra VPN deste computador (\"" + owner->output + "\") já usa o endereço " +
               ip_words + ". Desligue-a para conectar a VPN do servidor."};
}

Status set_interface_address(platform::ToolRunner& tools, std::uint32_t if_index,
                             const Ipv4Cidr& address) {
  const ToolCommand command =
      address_command(if_index, ip_text(address.address), prefix_to_mask(address.prefix));
  return explain_address_conflict(tools, run_netsh_command(tools, command), address.address);
}

void set_interface_mtu(platform::ToolRunner& tools, std::uint32_t if_index, std::uint16_t mtu) {
  for (const ToolCommand& command : mtu_commands(if_index, mtu)) {
    (void)run_netsh_command(tools, command);
  }
}

void set_interface_metric(platform::ToolRunner& tools, std::uint32_t if_index) {
  for (const ToolCommand& command : metric_commands(if_index)) {
    (void)run_netsh_command(tools, command);
  }
}

void set_dns_servers(platform::ToolRunner& tools, std::uint32_t if_index,
                     const std::vector<std::string>& dns) {
  for (const ToolCommand& command : dns_commands(if_index, dns)) {
    (void)run_netsh_command(tools, command);
  }
}

Status pin_endpoint_route(platform::ToolRunner& tools, const IpAddress& endpoint) {
  if (!endpoint.is_v4()) return Ok{};
  const std::string ep = ip_text(endpoint);
  delete_host_route(tools, ep);

  const std::string answer = query_output(tools, find_route_command(ep));
  const std::vector<std::string_view> answer_words = split_words(answer);
  const std::string_view gateway = answer_words.empty() ? std::string_view() : answer_words[0];
  if (answer_words.size() >= 2 && all_digits(answer_words[1])) {
    const std::string_view index = answer_words[1];
    const auto gateway_ip = parse_strict_ipv4(gateway);
    if (gateway_ip && gateway != "0.0.0.0") {
      run_ignoring_outcome(tools, host_route_command(ep, gateway, index));
      return Ok{};
    }
    if (gateway == "0.0.0.0") {
      (void)run_netsh_command(tools, on_link_host_route_command(ep, index));
      return Ok{};
    }
  }

  const ToolCommand fallback = default_gateway_command();
  auto default_gateway = tools.run(fallback.tool, fallback.args);
  if (!default_gateway) return Error{"gw: " + default_gateway.error()};
  const std::string& next_hop = default_gateway->output;
  if (!next_hop.empty() && next_hop != "0.0.0.0") {
    run_ignoring_outcome(tools, host_route_command(ep, next_hop, ""));
  }
  return Ok{};
}

void delete_host_route(platform::ToolRunner& tools, std::string_view endpoint) {
  run_ignoring_outcome(tools, delete_host_route_command(endpoint));
}

RouteOutcome add_routes(platform::ToolRunner& tools, std::uint32_t if_index, std::string_view ip,
                        const std::vector<Ipv4Cidr>& allowed_ips) {
  RouteOutcome outcome;
  for (const RouteStep& step : route_steps(if_index, ip, allowed_ips)) {
    const bool added = run_netsh_command(tools, step.command).ok();
    if (step.kind == RouteStep::Kind::ipv6_block) {
      outcome.ipv6_blocked = outcome.ipv6_blocked || added;
    } else {
      outcome.routes.push_back(step.cidr);
    }
  }
  return outcome;
}

void remove_routes(platform::ToolRunner& tools, std::uint32_t if_index,
                   const std::vector<Ipv4Cidr>& routes, bool ipv6_blocked) {
  for (const ToolCommand& command : route_removal_commands(if_index, routes, ipv6_blocked)) {
    run_ignoring_outcome(tools, command);
  }
}

}  // namespace nuvra::vpn
