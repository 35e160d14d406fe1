/*
 * Opens a non-blocking TCP connection to one address within a time limit. The connect is started,
 * ppoll waits until the socket is writable, and SO_ERROR then tells whether the attempt succeeded.
 * Each failure becomes a fixed transport text, with errno mapped to short words. ConnectedSocket
 * closes the descriptor it owns when it is destroyed or move-assigned over.
 */
#include "pin/tcp_connect.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "pin/error_texts.h"
#include "platform/sockaddr_ip.h"

namespace nuvra::pin {
namespace {

Error connection_failure(int system_error) {
  return Error{connection_failure_text(connection_failure_words(system_error))};
}

// Waits until the socket is writable or `limit` has passed; false on time-out.
Result<bool> wait_writable(int fd, std::chrono::nanoseconds limit) {
  // Waiting toward a fixed end point means a wait resumed after EINTR uses only the time still
  // left, instead of starting the full limit again.
  const auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    // Clamped at zero, so a late resume polls once without waiting instead of passing a negative
    // timespec.
    const auto left = std::max<std::chrono::nanoseconds>(until - std::chrono::steady_clock::now(),
                                                         std::chrono::nanoseconds{0});
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec wait{static_cast<time_t>(whole.count()),
                        static_cast<long>((left - whole).count())};
    pollfd entry{fd, POLLOUT, 0};
    const int ready = ppoll(&entry, 1, &wait, nullptr);
    if (ready > 0) return true;
    if (ready == 0) return false;
    // EINTR loops round; any other poll error becomes a connection failure text.
    if (errno != EINTR) return connection_failure(errno);
  }
}

}  // namespace

ConnectedSocket& ConnectedSocket::operator=(ConnectedSocket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // The source is left at -1 so that its destructor does not close the descriptor now owned
    // here.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ConnectedSocket::~ConnectedSocket() {
  if (fd_ >= 0) ::close(fd_);
}

Result<ConnectedSocket> connect_within(const SocketAddress& address,
                                       std::chrono::nanoseconds limit) {
  // The family follows the address, so the socket matches the structure that to_sockaddr fills.
  const int family = address.ip.is_v4() ? AF_INET : AF_INET6;
  ConnectedSocket socket(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return connection_failure(errno);

  sockaddr_storage storage;
  const socklen_t size = platform::to_sockaddr(address, storage);
  // A non-blocking connect can complete at once, for example on loopback.
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&storage), size) == 0) {
    return socket;
  }
  if (errno != EINPROGRESS) return connection_failure(errno);

  NUVRA_ASSIGN_OR_RETURN(const bool writable, wait_writable(socket.get(), limit));
  if (!writable) return Error{std::string(SEND_TIMEOUT)};

  // Being writable only means the attempt has ended. SO_ERROR holds its outcome: ECONNREFUSED, for
  // example, becomes "send: falha de conexão (connection refused)".
  int pending_error = 0;
  socklen_t length = sizeof pending_error;
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &pending_error, &length) != 0) {
    return connection_failure(errno);
  }
  if (pending_error != 0) return connection_failure(pending_error);
  return socket;
}

std::string_view connection_failure_words(int system_error) {
  switch (system_error) {
    case ECONNREFUSED:
      return "connection refused";
    case ECONNRESET:
      return "connection reset";
    case ECONNABORTED:
      return "connection aborted";
    case EHOSTUNREACH:
      return "host unreachable";
    case ENETUNREACH:
      return "network unreachable";
    case ENETDOWN:
      return "network down";
    case ETIMEDOUT:
      return "timed out";
    case EADDRNOTAVAIL:
      return "address not available";
    case EADDRINUSE:
      return "address in use";
    case ENOTCONN:
      return "not connected";
    default:
      return "uncategorized error";
  }
}

}  // namespace nuvra::pin
