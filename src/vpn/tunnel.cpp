#include "vpn/tunnel.h"

#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/ip_address.h"
#include "base/ipv4_cidr.h"
#include "platform/adapter.h"
#include "platform/tunnel_network.h"
#include "platform/udp_socket.h"
#include "vpn/adapter_identity.h"
#include "vpn/endpoint.h"
#include "vpn/locked_engine.h"
#include "vpn/network_config.h"
#include "vpn/tunnel_workers.h"
#include "vpn/wg_config.h"

namespace nuvra::vpn {
namespace {

constexpr std::string_view TUNNEL_TYPE = "WireGuard";
constexpr std::size_t HANDSHAKE_BUFFER_BYTES = 512;

struct ActiveTunnel {
  std::vector<std::thread> workers;  // adapter-to-network, network-to-adapter, timers
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<platform::AdapterSession> session;
  std::shared_ptr<LockedEngine> engine;
  platform::TunnelNetwork* network = nullptr;  // what configured the adapter
  ConfiguredNetwork configured;
};

struct TunnelState {
  std::mutex mutex;
  std::optional<ActiveTunnel> tunnel;  // guarded by mutex
};

TunnelState& tunnel_state() {
  static TunnelState state;
  return state;
}

Result<std::shared_ptr<platform::Adapter>> create_adapter(platform::AdapterDriver& driver,
                                                          const std::string& name) {
  auto adapter = driver.create_adapter(name, TUNNEL_TYPE, adapter_guid(name));
  if (adapter) return adapter;
  // Another adapter may hold the stable GUID; a random one still gives a working tunnel.
  auto random_guid = platform::random_adapter_guid();
  if (!random_guid) return Error{"criar adaptador: " + random_guid.error()};
  adapter = driver.create_adapter(name, TUNNEL_TYPE, *random_guid);
  if (!adapter) return Error{"criar adaptador: " + adapter.error()};
  return adapter;
}

Result<std::unique_ptr<wg::Engine>> create_engine(const WgConfig& config, LockedEngine& locked) {
  // The wiping key types go straight in: no plain copy of a secret is made on the way.
  auto engine = wg::Engine::create(config.private_key, config.public_key, config.preshared_key,
                                   config.persistent_keepalive, locked.clock, locked.random);
  if (!engine) return Error{"wireguard init: " + engine.error()};
  return engine;
}

}  // namespace

Status tunnel_up(platform::TunnelNetwork& network, std::string_view config_text,
                 std::string_view name) {
  tunnel_down();

  NUVRA_ASSIGN_OR_RETURN(const WgConfig config, parse_wg_config(config_text));
  NUVRA_ASSIGN_OR_RETURN(const SocketAddress endpoint, resolve_endpoint(config.endpoint));

  auto driver = platform::load_adapter_driver();
  if (!driver) return Error{"wintun.dll: " + driver.error()};
  NUVRA_ASSIGN_OR_RETURN(auto adapter, create_adapter(**driver, clean_adapter_name(name)));
  // From here on, returning drops the adapter, which removes it.

  NUVRA_ASSIGN_OR_RETURN(
      ConfiguredNetwork configured,
      configure_network(network, adapter->interface_index(),
                        NetworkRequest{config.address, config.mtu.value_or(DEFAULT_MTU), config.dns,
                                       endpoint.ip, config.allowed_ips}));

  auto socket = platform::open_udp_socket_any_ipv4();
  if (!socket) return Error{"udp bind: " + socket.error()};
  if (auto connected = (*socket)->connect(endpoint); !connected) {
    return Error{"udp connect: " + connected.error()};
  }
  // The network worker sees the stop flag only when a receive times out: without the
  // time-out, tunnel_down would wait for it until a datagram happened to arrive.
  if (auto timeout = (*socket)->set_receive_timeout(SOCKET_RECEIVE_TIMEOUT); !timeout) {
    return Error{"udp timeout: " + timeout.error()};
  }

  auto engine = std::make_shared<LockedEngine>();
  NUVRA_ASSIGN_OR_RETURN(engine->engine, create_engine(config, *engine));

  auto session = adapter->start_session(SESSION_RING_CAPACITY);
  if (!session) return Error{"sessão wintun: " + session.error()};

  ActiveTunnel tunnel;
  tunnel.stop = std::make_shared<std::atomic<bool>>(false);
  tunnel.session = *session;
  tunnel.engine = engine;
  tunnel.network = &network;
  tunnel.configured = std::move(configured);
  // A thread that cannot start throws, which ends the helper: that is a fatal fault.
  tunnel.workers.emplace_back(adapter_to_network_loop, tunnel.stop, *session, engine, *socket);
  tunnel.workers.emplace_back(network_to_adapter_loop, tunnel.stop, *socket, engine, *session,
                              AllowedSources(config.allowed_ips));
  tunnel.workers.emplace_back(tunnel_timer_loop, tunnel.stop, engine, *socket);

  {
    std::array<std::uint8_t, HANDSHAKE_BUFFER_BYTES> buffer{};
    std::lock_guard lock(engine->mutex);
    const wg::Outcome first = engine->engine->handshake_initiation(buffer, false);
    if (first.action == wg::Action::write_to_network) (void)(*socket)->send(first.data);
  }

  TunnelState& state = tunnel_state();
  std::lock_guard lock(state.mutex);
  state.tunnel.reset();
  state.tunnel = std::move(tunnel);
  return Ok{};
}

void tunnel_down() {
  TunnelState& state = tunnel_state();
  std::lock_guard lock(state.mutex);
  if (!state.tunnel) return;
  ActiveTunnel tunnel = std::move(*state.tunnel);
  state.tunnel.reset();

  tunnel.stop->store(true);
  (void)tunnel.session->signal_shutdown();
  release_network(*tunnel.network, tunnel.configured);
  for (std::thread& worker : tunnel.workers) worker.join();
  // Leaving the scope ends the session and removes the adapter, the workers having let
  // go of their references.
}

void unpin_endpoint_route(platform::TunnelNetwork& network, std::string_view ipv4) {
  bool present = false;
  {
    TunnelState& state = tunnel_state();
    std::lock_guard lock(state.mutex);
    present = state.tunnel.has_value();
  }
  if (present) return;
  if (const auto ip = parse_strict_ipv4(ipv4)) network.delete_host_route(*ip);
}

bool tunnel_present() {
  TunnelState& state = tunnel_state();
  std::lock_guard lock(state.mutex);
  return state.tunnel.has_value();
}

std::int64_t handshake_age_seconds() {
  TunnelState& state = tunnel_state();
  std::lock_guard lock(state.mutex);
  if (!state.tunnel) return -1;
  LockedEngine& engine = *state.tunnel->engine;
  std::lock_guard engine_lock(engine.mutex);
  const auto since = engine.engine->time_since_last_handshake();
  if (!since) return -1;
  return std::chrono::duration_cast<std::chrono::seconds>(*since).count();
}

}  // namespace nuvra::vpn
