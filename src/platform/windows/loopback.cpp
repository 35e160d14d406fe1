// Loopback TCP on Winsock. Sockets are overlapped (as socket() makes them), so blocking
// receives honour SO_RCVTIMEO, and never inherited by child processes.
#include "platform/loopback.h"

#include <winsock2.h>

#include <algorithm>

#include "platform/windows/winsock.h"

namespace nuvra::platform {
namespace {

using windows::last_socket_error_text;

// Call this immediately after the failing Winsock call, before another call can replace the
// thread's socket error.
Error last_error() { return Error{last_socket_error_text()}; }

// Shared by new sockets and by duplicates, so a duplicate is also overlapped and never inherited.
constexpr DWORD SOCKET_FLAGS = WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT;

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// FIONBIO with 1 makes calls return WSAEWOULDBLOCK instead of waiting; 0 restores blocking.
Status set_nonblocking_mode(SOCKET socket, bool nonblocking) {
  u_long mode = nonblocking ? 1 : 0;
  if (ioctlsocket(socket, FIONBIO, &mode) != 0) return last_error();
  return Ok{};
}

// The socket is closed exactly once, in the destructor; copying is deleted (and no move exists),
// so each SOCKET has one owner.
class OwnedSocket {
 public:
  explicit OwnedSocket(SOCKET socket) : socket_(socket) {}
  ~OwnedSocket() { closesocket(socket_); }
  OwnedSocket(const OwnedSocket&) = delete;
  OwnedSocket& operator=(const OwnedSocket&) = delete;
  SOCKET get() const { return socket_; }

 private:
  SOCKET socket_;
};

class WinsockTcpStream final : public TcpStream {
 public:
  explicit WinsockTcpStream(SOCKET socket) : socket_(socket) {}

  Status write_all(std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      // send takes an int length, so chunks are capped at 2^30 bytes; the loop sends again from
      // where a partial send stopped.
      const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
      const int sent = ::send(socket_.get(), reinterpret_cast<const char*>(bytes.data()), chunk, 0);
      if (sent == SOCKET_ERROR) return last_error();
      bytes = bytes.subspan(static_cast<std::size_t>(sent));
    }
    return Ok{};
  }

  // recv returns 0 at the peer's end of stream, passed on as 0; a receive timeout or non-blocking
  // emptiness comes back as an error.
  Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
    const int room = static_cast<int>(std::min<std::size_t>(buffer.size(), 1 << 30));
    const int got = ::recv(socket_.get(), reinterpret_cast<char*>(buffer.data()), room, 0);
    if (got == SOCKET_ERROR) return last_error();
    return static_cast<std::size_t>(got);
  }

  Status set_receive_timeout(std::chrono::milliseconds timeout) override {
    // The timeout is in milliseconds, and 0 means wait without limit.
    const DWORD value = static_cast<DWORD>(timeout.count());
    if (setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&value),
                   sizeof value) != 0) {
      return last_error();
    }
    return Ok{};
  }

  Status set_blocking(bool blocking) override {
    return set_nonblocking_mode(socket_.get(), !blocking);
  }

  Status shutdown_send() override {
    if (::shutdown(socket_.get(), SD_SEND) != 0) return last_error();
    return Ok{};
  }

  // Duplicating for this same process gives a second SOCKET on the same connection, each with its
  // own owner, so the connection stays open until both are closed.
  Result<std::unique_ptr<TcpStream>> duplicate() override {
    WSAPROTOCOL_INFOW info{};
    if (WSADuplicateSocketW(socket_.get(), GetCurrentProcessId(), &info) != 0) return last_error();
    const SOCKET copy = WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO,
                                   &info, 0, SOCKET_FLAGS);
    if (copy == INVALID_SOCKET) return last_error();
    return std::unique_ptr<TcpStream>(std::make_unique<WinsockTcpStream>(copy));
  }

 private:
  OwnedSocket socket_;
};

class WinsockLoopbackListener final : public LoopbackListener {
 public:
  explicit WinsockLoopbackListener(SOCKET socket) : socket_(socket) {}

  Result<std::uint16_t> local_port() override {
    sockaddr_in address{};
    int length = sizeof address;
    if (getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return last_error();
    }
    return ntohs(address.sin_port);
  }

  Status set_nonblocking() override { return set_nonblocking_mode(socket_.get(), true); }

  // An accepted socket starts in the listener's mode (non-blocking after set_nonblocking).
  Result<std::unique_ptr<TcpStream>> accept() override {
    const SOCKET accepted = ::accept(socket_.get(), nullptr, nullptr);
    if (accepted != INVALID_SOCKET) {
      return std::unique_ptr<TcpStream>(std::make_unique<WinsockTcpStream>(accepted));
    }
    // A non-blocking listener with no pending connection answers ok with nullptr, kept apart from
    // real failures.
    if (WSAGetLastError() == WSAEWOULDBLOCK) return nullptr;
    return last_error();
  }

 private:
  OwnedSocket socket_;
};

// Winsock is started before the first socket; any failure is returned before a socket exists.
Result<SOCKET> open_tcp_socket() {
  NUVRA_RETURN_IF_ERROR(windows::ensure_winsock());
  const SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, SOCKET_FLAGS);
  if (socket == INVALID_SOCKET) return last_error();
  return socket;
}

}  // namespace

Result<std::unique_ptr<LoopbackListener>> listen_loopback(int backlog) {
  NUVRA_ASSIGN_OR_RETURN(const SOCKET socket, open_tcp_socket());
  // The owner is made before bind and listen, so a failure there still closes the socket on
  // return.
  auto listener = std::make_unique<WinsockLoopbackListener>(socket);
  const sockaddr_in address = loopback_address(0);
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket, backlog) != 0) {
    return last_error();
  }
  return std::unique_ptr<LoopbackListener>(std::move(listener));
}

Result<std::unique_ptr<TcpStream>> connect_loopback(std::uint16_t port) {
  NUVRA_ASSIGN_OR_RETURN(const SOCKET socket, open_tcp_socket());
  // Wrapped before connect, so a refused connection closes the socket on return.
  auto stream = std::make_unique<WinsockTcpStream>(socket);
  const sockaddr_in address = loopback_address(port);
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return last_error();
  }
  return std::unique_ptr<TcpStream>(std::move(stream));
}

}  // namespace nuvra::platform
