// The Windows tunnel network over a tool runner, so tests can hand in a scripted one.
#pragma once

#include <memory>

#include "platform/tool_runner.h"
#include "platform/tunnel_network.h"

namespace nuvra::platform::windows {

// Runs every intent as the system's netsh, route and PowerShell lines (network_commands.h)
// through `tools`, which must outlive the result.
std::unique_ptr<TunnelNetwork> make_tunnel_network(ToolRunner& tools);

// Starts netsh and waits. Errors: "netsh falhou: {system text}" when it cannot start,
// "netsh [args]: {output}" for a non-zero exit.
Status run_netsh(ToolRunner& tools, const std::vector<std::string>& args);

}  // namespace nuvra::platform::windows
