// The elevated VPN helper process: connects back to the window process, proves itself
// with the token, then serves requests one at a time until the link ends. The tunnel
// never outlives the link: however the link ends, the tunnel is taken down.
#pragma once

#include <span>
#include <string>

#include "vpn_ipc/protocol.h"

namespace nuvra::vpn_ipc {

// The helper process's tunnel: src/vpn's tunnel and the process's own rights.
TunnelControl& process_tunnel();

// Serves the link described by `args` (the program's whole argument vector). Returns when
// the link ends, or at once when the port or token is missing or the connection back
// fails; every end is silent.
void serve_helper_link(std::span<const std::string> args, TunnelControl& tunnel);

// The helper mode of the executable; its exit status (always 0).
int run_vpn_helper(std::span<const std::string> args);

}  // namespace nuvra::vpn_ipc
