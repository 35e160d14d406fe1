// Entry of the elevated VPN helper process (`--vpn-helper <port> <token>`).
#pragma once

#include <span>
#include <string>

namespace nuvra::app {

// Serves the helper link for the whole life of the process; returns its exit status.
int run_vpn_helper(std::span<const std::string> args);

}  // namespace nuvra::app
