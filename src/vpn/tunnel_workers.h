// The three threads that move a running tunnel's packets. Each runs until `stop` is set
// and reports nothing: send errors, engine errors and a full adapter ring only drop the
// packet. The engine lock is held per packet or timer tick, never across a blocking
// receive or a sleep.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "platform/adapter.h"
#include "platform/udp_socket.h"
#include "vpn/allowed_sources.h"
#include "vpn/locked_engine.h"

namespace nuvra::vpn {

inline constexpr std::chrono::milliseconds SOCKET_RECEIVE_TIMEOUT{250};
inline constexpr std::chrono::milliseconds TIMER_TICK{250};
inline constexpr std::chrono::milliseconds ADAPTER_RETRY_PAUSE{50};

// Adapter -> engine -> peer. IPv6 packets from the adapter are dropped unencrypted.
void adapter_to_network_loop(std::shared_ptr<const std::atomic<bool>> stop,
                             std::shared_ptr<platform::AdapterSession> session,
                             std::shared_ptr<LockedEngine> engine,
                             std::shared_ptr<platform::UdpSocket> socket);

// Peer -> engine -> adapter, sending whatever the engine answers before letting go.
// Decrypted packets whose source the peer may not use are dropped.
void network_to_adapter_loop(std::shared_ptr<const std::atomic<bool>> stop,
                             std::shared_ptr<platform::UdpSocket> socket,
                             std::shared_ptr<LockedEngine> engine,
                             std::shared_ptr<platform::AdapterSession> session,
                             AllowedSources allowed);

// Runs the engine's timers every 250 ms and sends what they produce.
void tunnel_timer_loop(std::shared_ptr<const std::atomic<bool>> stop,
                       std::shared_ptr<LockedEngine> engine,
                       std::shared_ptr<platform::UdpSocket> socket);

}  // namespace nuvra::vpn
