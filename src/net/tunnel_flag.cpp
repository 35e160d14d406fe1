/*
 * Defines the process-wide VPN tunnel flag, starting as not up.
 */
#include "net/tunnel_flag.h"

namespace nuvra::net {

std::atomic<bool> vpn_tunnel_up{false};

}  // namespace nuvra::net
