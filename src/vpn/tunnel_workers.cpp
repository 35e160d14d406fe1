/*
 * The three worker loops of a running tunnel, each polling the shared stop flag. One takes packets
 * from the adapter session, encapsulates them and sends them on the UDP socket. One receives
 * datagrams, decapsulates them and writes admitted packets back to the adapter. The third drives
 * the engine's timers. Every engine use goes through engine->call with a loop-local output buffer.
 */
#include "vpn/tunnel_workers.h"

#include <thread>
#include <vector>

namespace nuvra::vpn {
namespace {

using wg::Action;

// 65535 is the largest value a 16-bit IP length field can hold.
constexpr std::size_t BUFFER_BYTES = 65535;

bool is_ipv6(std::span<const std::uint8_t> packet) {
  // The IP version is the high nibble of the first byte; an empty packet counts as not IPv6.
  return !packet.empty() && (packet[0] >> 4) == 6;
}

}  // namespace

void adapter_to_network_loop(std::shared_ptr<const std::atomic<bool>> stop,
                             std::shared_ptr<platform::AdapterSession> session,
                             std::shared_ptr<LockedEngine> engine,
                             std::shared_ptr<platform::UdpSocket> socket) {
  std::vector<std::uint8_t> datagram(BUFFER_BYTES);
  while (!stop->load()) {
    auto packet = session->receive_packet();
    if (!packet) {
      // The stop flag is checked again after a failed receive so a shutdown does not wait out the
      // retry pause.
      if (stop->load()) return;
      std::this_thread::sleep_for(ADAPTER_RETRY_PAUSE);
      continue;
    }
    // IPv6 packets are dropped here without being encapsulated; this is where the IPv6 halves
    // routed to the adapter end.
    if (!is_ipv6(*packet)) {
      const wg::Outcome outcome =
          engine->call([&](wg::Engine& e) { return e.encapsulate(*packet, datagram); });
      if (outcome.action == Action::write_to_network) (void)socket->send(outcome.data);
    }
    // Each received packet is released, whether it was sent or dropped.
    session->release_packet(*packet);
  }
}

void network_to_adapter_loop(std::shared_ptr<const std::atomic<bool>> stop,
                             std::shared_ptr<platform::UdpSocket> socket,
                             std::shared_ptr<LockedEngine> engine,
                             std::shared_ptr<platform::AdapterSession> session,
                             AllowedSources allowed) {
  std::vector<std::uint8_t> received(BUFFER_BYTES);
  std::vector<std::uint8_t> output(BUFFER_BYTES);
  while (!stop->load()) {
    // An empty datagram still goes to the engine: it asks for whatever is queued.
    auto size = socket->receive(received);
    // A failed receive, such as the receive time-out, only leads back to the stop-flag check.
    if (!size) continue;
    const std::span<const std::uint8_t> datagram(received.data(), *size);
    wg::Outcome outcome =
        engine->call([&](wg::Engine& e) { return e.decapsulate(datagram, output); });
    // While the engine asks to write to the network, each reply is sent and decapsulate is called
    // again with an empty datagram to drain what it has queued.
    while (outcome.action == Action::write_to_network) {
      (void)socket->send(outcome.data);
      outcome = engine->call([&](wg::Engine& e) { return e.decapsulate({}, output); });
    }
    // Only decrypted packets that `allowed` admits reach the adapter; when no send room is
    // allocated, the packet is dropped.
    if ((outcome.action == Action::write_to_tunnel_v4 ||
         outcome.action == Action::write_to_tunnel_v6) &&
        allowed.admits(outcome.data)) {
      if (auto room = session->allocate_send_packet(outcome.data.size())) {
        std::copy(outcome.data.begin(), outcome.data.end(), room->begin());
        session->send_packet(*room);
      }
    }
  }
}

void tunnel_timer_loop(std::shared_ptr<const std::atomic<bool>> stop,
                       std::shared_ptr<LockedEngine> engine,
                       std::shared_ptr<platform::UdpSocket> socket) {
  std::vector<std::uint8_t> output(BUFFER_BYTES);
  while (!stop->load()) {
    const wg::Outcome outcome =
        engine->call([&](wg::Engine& e) { return e.update_timers(output); });
    if (outcome.action == Action::write_to_network) (void)socket->send(outcome.data);
    // A stop request is noticed after at most one TIMER_TICK sleep.
    std::this_thread::sleep_for(TIMER_TICK);
  }
}

}  // namespace nuvra::vpn
