// The one WireGuard tunnel of the VPN helper process.
//
// tunnel_up, tunnel_down and unpin_endpoint_route run on the helper's request thread and
// never overlap; the status reads may come from anywhere. Lock order: the tunnel state
// before the engine lock.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "platform/tunnel_network.h"

namespace nuvra::vpn {

inline constexpr std::uint32_t SESSION_RING_CAPACITY = 0x4000000;

// Takes any running tunnel down, then builds a new one from the configuration text under
// the (cleaned) adapter name, configuring the adapter through `network`, which must
// outlive the tunnel. On failure nothing of the new tunnel keeps running: the adapter, if
// created, is removed with what was bound to it; only a pinned endpoint route may stay
// until the next tear-down, unpin or bring-up.
Status tunnel_up(platform::TunnelNetwork& network, std::string_view config_text,
                 std::string_view name);

// Stops the workers, removes the routes and the endpoint pin through the network that
// configured them, removes the adapter. Does nothing without a tunnel.
void tunnel_down();

// Deletes the host route of `ipv4` through `network` when no tunnel is up (a running
// tunnel keeps its pin).
void unpin_endpoint_route(platform::TunnelNetwork& network, std::string_view ipv4);

// Whether a tunnel is up, whatever its handshake state.
bool tunnel_present();

// Whole seconds since the last completed handshake; -1 without a tunnel or handshake.
std::int64_t handshake_age_seconds();

}  // namespace nuvra::vpn
