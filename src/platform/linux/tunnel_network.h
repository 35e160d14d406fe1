// The Linux tunnel network over a tool runner and an interface-name lookup, so tests can
// hand in scripted ones.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/tool_runner.h"
#include "platform/tunnel_network.h"

namespace nuvra::platform::linux_os {

using InterfaceNameOf = std::function<std::optional<std::string>(std::uint32_t index)>;

// Runs every intent as iproute2 ("ip") and resolvectl calls through `tools`, which must
// outlive the result.
std::unique_ptr<TunnelNetwork> make_tunnel_network(ToolRunner& tools, InterfaceNameOf name_of);

}  // namespace nuvra::platform::linux_os
