#include "platform/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/linux/file_descriptor.h"
#include "platform/os_error.h"

namespace nuvra::platform {
namespace {

// Must run straight after the failing call, before anything else can change errno.
Error last_error() { return Error{os_error_text(errno)}; }

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

Status set_nonblocking_flag(int fd, bool nonblocking) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return last_error();
  // Only O_NONBLOCK changes; the other status flags read just above are kept.
  const int wanted = nonblocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (fcntl(fd, F_SETFL, wanted) < 0) return last_error();
  return Ok{};
}

class LinuxTcpStream final : public TcpStream {
 public:
  explicit LinuxTcpStream(int fd) : fd_(fd) {}

  Status write_all(std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE. A short send loops
      // on the rest: of 10 bytes with 4 sent, 6 remain.
      const ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      bytes = bytes.subspan(static_cast<std::size_t>(sent));
    }
    return Ok{};
  }

  Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
    for (;;) {
      const ssize_t got = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
      // Zero means the peer closed its side. A timeout or an empty nonblocking socket fails with
      // EAGAIN, which is returned as an error.
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return last_error();
    }
  }

  Status set_receive_timeout(std::chrono::milliseconds timeout) override {
    timeval value{};
    // Splits milliseconds into seconds and microseconds: 2500 ms gives 2 s and 500000 us. A zero
    // timeout means recv waits without limit.
    value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0) {
      return last_error();
    }
    return Ok{};
  }

  Status set_blocking(bool blocking) override { return set_nonblocking_flag(fd_.get(), !blocking); }

  Status shutdown_send() override {
    if (::shutdown(fd_.get(), SHUT_WR) != 0) return last_error();
    return Ok{};
  }

  Result<std::unique_ptr<TcpStream>> duplicate() override {
    // The copy refers to the same socket but is closed on its own, and it is close-on-exec like
    // the original.
    const int copy = fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return last_error();
    return std::unique_ptr<TcpStream>(std::make_unique<LinuxTcpStream>(copy));
  }

 private:
  FileDescriptor fd_;
};

class LinuxLoopbackListener final : public LoopbackListener {
 public:
  explicit LinuxLoopbackListener(int fd) : fd_(fd) {}

  Result<std::uint16_t> local_port() override {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return last_error();
    }
    return ntohs(address.sin_port);
  }

  Status set_nonblocking() override { return set_nonblocking_flag(fd_.get(), true); }

  Result<std::unique_ptr<TcpStream>> accept() override {
    for (;;) {
      const int fd = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) return std::unique_ptr<TcpStream>(std::make_unique<LinuxTcpStream>(fd));
      if (errno == EINTR) continue;
      // A nonblocking listener with no pending connection gives an empty pointer rather than an
      // error.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return nullptr;
      return last_error();
    }
  }

 private:
  FileDescriptor fd_;
};

}  // namespace

Result<std::unique_ptr<LoopbackListener>> listen_loopback(int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return last_error();
  auto listener = std::make_unique<LinuxLoopbackListener>(fd);
  // Port 0 lets the kernel choose a free port, which local_port reads back.
  const sockaddr_in address = loopback_address(0);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, backlog) != 0) {
    return last_error();
  }
  return std::unique_ptr<LoopbackListener>(std::move(listener));
}

Result<std::unique_ptr<TcpStream>> connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return last_error();
  auto stream = std::make_unique<LinuxTcpStream>(fd);
  const sockaddr_in address = loopback_address(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return last_error();
  }
  return std::unique_ptr<TcpStream>(std::move(stream));
}

}  // namespace nuvra::platform
