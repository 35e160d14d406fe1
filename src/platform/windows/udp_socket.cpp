/*
 * Opens one IPv4 UDP socket bound to the any address on a port the system picks, and hands it back
 * as a shared UdpSocket. After ensure_winsock succeeds, the socket is created without handle
 * inheritance, told not to report ICMP resets, and bound. WinsockUdpSocket owns the socket and
 * closes it on destruction. connect must come before send, because send and receive carry no
 * address and use the connected peer.
 */
#include "platform/udp_socket.h"

#include <winsock2.h>
// mswsock.h needs the types of winsock2.h first.
#include <mswsock.h>

#include "platform/os_error.h"
#include "platform/sockaddr_ip.h"
#include "platform/windows/winsock.h"

namespace nuvra::platform {
namespace {

using windows::last_socket_error_text;

class WinsockUdpSocket final : public UdpSocket {
 public:
  explicit WinsockUdpSocket(SOCKET socket) : socket_(socket) {}
  // Copying is deleted, so each socket is closed exactly once.
  ~WinsockUdpSocket() override { closesocket(socket_); }
  WinsockUdpSocket(const WinsockUdpSocket&) = delete;
  WinsockUdpSocket& operator=(const WinsockUdpSocket&) = delete;

  Status connect(const SocketAddress& peer) override {
    // The socket is AF_INET, so any other family is refused before a sockaddr is built.
    if (!peer.ip.is_v4()) return Error{os_error_text(WSAEAFNOSUPPORT)};
    sockaddr_storage address;
    const socklen_t length = to_sockaddr(peer, address);
    if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
      return Error{last_socket_error_text()};
    }
    return Ok{};
  }

  Status set_receive_timeout(std::chrono::milliseconds timeout) override {
    // On Windows, SO_RCVTIMEO takes a DWORD count of milliseconds, and 0 means wait without limit.
    const DWORD value = static_cast<DWORD>(timeout.count());
    if (setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&value),
                   sizeof value) != 0) {
      return Error{last_socket_error_text()};
    }
    return Ok{};
  }

  Result<std::size_t> receive(std::span<std::uint8_t> buffer) override {
    // When the timeout expires, or a datagram is larger than the buffer, recv returns
    // SOCKET_ERROR, which comes back as an Error.
    const int got =
        recv(socket_, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0);
    if (got == SOCKET_ERROR) return Error{last_socket_error_text()};
    return static_cast<std::size_t>(got);
  }

  Status send(std::span<const std::uint8_t> datagram) override {
    if (::send(socket_, reinterpret_cast<const char*>(datagram.data()),
               static_cast<int>(datagram.size()), 0) == SOCKET_ERROR) {
      return Error{last_socket_error_text()};
    }
    return Ok{};
  }

 private:
  // The handle is fixed for the object's whole life.
  const SOCKET socket_;
};

}  // namespace

Result<std::shared_ptr<UdpSocket>> open_udp_socket_any_ipv4() {
  // Winsock must be started before the first socket call.
  NUVRA_RETURN_IF_ERROR(windows::ensure_winsock());
  // Overlapped, as socket() makes it: blocking calls on it still honour SO_RCVTIMEO.
  const SOCKET socket = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                                   WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return Error{last_socket_error_text()};
  // An ICMP "port unreachable" for an earlier datagram would otherwise fail the next
  // receive with WSAECONNRESET, and a peer that restarts would stop the tunnel's reader.
  BOOL report_resets = FALSE;
  DWORD returned = 0;
  (void)WSAIoctl(socket, SIO_UDP_CONNRESET, &report_resets, sizeof report_resets, nullptr, 0,
                 &returned, nullptr, nullptr);
  sockaddr_storage any;
  // Port 0 leaves the choice of local port to the system.
  const socklen_t length = to_sockaddr(SocketAddress{IpAddress::v4(0, 0, 0, 0), 0}, any);
  if (bind(socket, reinterpret_cast<const sockaddr*>(&any), length) != 0) {
    // The error text is taken before closesocket, which could replace the last socket error.
    const std::string error = last_socket_error_text();
    closesocket(socket);
    return Error{error};
  }
  return std::shared_ptr<UdpSocket>(std::make_shared<WinsockUdpSocket>(socket));
}

}  // namespace nuvra::platform
