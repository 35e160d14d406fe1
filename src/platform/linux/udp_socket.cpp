#include "platform/udp_socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/os_error.h"
#include "platform/sockaddr_ip.h"

namespace nuvra::platform {
namespace {

class LinuxUdpSocket final : public UdpSocket {
 public:
  explicit LinuxUdpSocket(int fd) : fd_(fd) {}
  ~LinuxUdpSocket() override { close(fd_); }

  Status connect(const SocketAddress& peer) override {
    // The socket is AF_INET, so an IPv6 peer is refused before any system call, with the text of
    // EAFNOSUPPORT.
    if (!peer.ip.is_v4()) return Error{os_error_text(EAFNOSUPPORT)};
    sockaddr_storage address;
    const socklen_t length = to_sockaddr(peer, address);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
      return Error{os_error_text(errno)};
    }
    return Ok{};
  }

  Status set_receive_timeout(std::chrono::milliseconds timeout) override {
    timeval value{};
    // The time-out is split into seconds and microseconds: 2500 ms gives 2 s and 500000 µs. Zero
    // leaves the wait unlimited.
    value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0) {
      return Error{os_error_text(errno)};
    }
    return Ok{};
  }

  Result<std::size_t> receive(std::span<std::uint8_t> buffer) override {
    // Each call takes one datagram. When the time-out expires, recv fails and its errno text is
    // returned like any other error.
    const ssize_t got = recv(fd_, buffer.data(), buffer.size(), 0);
    if (got < 0) return Error{os_error_text(errno)};
    return static_cast<std::size_t>(got);
  }

  Status send(std::span<const std::uint8_t> datagram) override {
    if (::send(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL) < 0) {
      return Error{os_error_text(errno)};
    }
    return Ok{};
  }

 private:
  int fd_;
};

}  // namespace

Result<std::shared_ptr<UdpSocket>> open_udp_socket_any_ipv4() {
  // SOCK_CLOEXEC keeps the descriptor out of processes the program starts.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error{os_error_text(errno)};
  // A tunnel carries bursts of a whole TCP window; the default buffers of about 200 KiB
  // overflow under load and the drops throttle every connection inside. As root the
  // FORCE forms lift the system's cap; otherwise the plain forms get what the cap allows.
  constexpr int BUFFER_BYTES = 7 << 20;
  // The forced form is tried first, and the plain form only when it fails. The plain result is
  // ignored, so a socket with default buffers still opens.
  for (const auto& [forced, plain] :
       {std::pair{SO_RCVBUFFORCE, SO_RCVBUF}, std::pair{SO_SNDBUFFORCE, SO_SNDBUF}}) {
    if (setsockopt(fd, SOL_SOCKET, forced, &BUFFER_BYTES, sizeof BUFFER_BYTES) != 0) {
      (void)setsockopt(fd, SOL_SOCKET, plain, &BUFFER_BYTES, sizeof BUFFER_BYTES);
    }
  }
  sockaddr_storage any;
  const socklen_t length = to_sockaddr(SocketAddress{IpAddress::v4(0, 0, 0, 0), 0}, any);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&any), length) != 0) {
    // errno is saved before close, which could overwrite it.
    const int error = errno;
    close(fd);
    return Error{os_error_text(error)};
  }
  return std::shared_ptr<UdpSocket>(std::make_shared<LinuxUdpSocket>(fd));
}

}  // namespace nuvra::platform
