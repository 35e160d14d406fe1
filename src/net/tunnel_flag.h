// The window process's belief that a VPN tunnel is up. The VPN commands store it; every
// hop of `http_fetch` loads it once and then refuses IPv6, which the tunnel does not
// carry. One whole-value load or store per access, no lock.
#pragma once

#include <atomic>

namespace nuvra::net {

extern std::atomic<bool> vpn_tunnel_up;
static_assert(std::atomic<bool>::is_always_lock_free && sizeof(std::atomic<bool>) == 1);

}  // namespace nuvra::net
