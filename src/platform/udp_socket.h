// The tunnel's UDP socket: bound to any IPv4 address, connected to the peer, shared by
// the tunnel's worker threads (one receives, all send).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/ip_address.h"
#include "base/result.h"

namespace nuvra::platform {

class UdpSocket {
 public:
  virtual ~UdpSocket() = default;
  virtual Status connect(const SocketAddress& peer) = 0;
  virtual Status set_receive_timeout(std::chrono::milliseconds timeout) = 0;
  // One datagram into `buffer`; its length. Fails on time-out or error, with the
  // system's text.
  virtual Result<std::size_t> receive(std::span<std::uint8_t> buffer) = 0;
  virtual Status send(std::span<const std::uint8_t> datagram) = 0;
};

// A UDP socket bound to 0.0.0.0:0. Fails with the system's text.
Result<std::shared_ptr<UdpSocket>> open_udp_socket_any_ipv4();

}  // namespace nuvra::platform
