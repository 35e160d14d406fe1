// A TCP connection to one address, made without blocking longer than a given limit.
#pragma once

#include <chrono>
#include <string_view>
#include <utility>

#include "base/ip_address.h"
#include "base/result.h"

namespace nuvra::pin {

// Owns a connected socket descriptor and closes it unless released.
class ConnectedSocket {
 public:
  ConnectedSocket() = default;
  explicit ConnectedSocket(int fd) : fd_(fd) {}
  ConnectedSocket(ConnectedSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ConnectedSocket& operator=(ConnectedSocket&& other) noexcept;
  ConnectedSocket(const ConnectedSocket&) = delete;
  ConnectedSocket& operator=(const ConnectedSocket&) = delete;
  ~ConnectedSocket();

  int get() const { return fd_; }
  // Hands the descriptor to a new owner; this object then closes nothing.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Opens a non-blocking stream socket of the address's family (not inherited by child
// processes) and waits at most `limit` for the connection. Failures are the complete
// texts "send: falha de conexão (<words>)" and, when the limit is reached,
// "send: tempo esgotado (timeout)".
Result<ConnectedSocket> connect_within(const SocketAddress& address,
                                       std::chrono::nanoseconds limit);

// The words for a failed connection attempt, from this platform's error code:
// "connection refused", "host unreachable", ..., else "uncategorized error".
std::string_view connection_failure_words(int system_error);

}  // namespace nuvra::pin
