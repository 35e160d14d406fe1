// TCP over the loopback interface: the link between the window process and the VPN
// helper. Only 127.0.0.1 is ever bound or dialled.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "base/result.h"

namespace nuvra::platform {

// One connected TCP socket. Errors carry the system's text (os_error_text); a receive
// that runs into its time-out fails like any other receive error.
class TcpStream {
 public:
  virtual ~TcpStream() = default;

  // Writes all of `bytes` (no buffering).
  virtual Status write_all(std::span<const std::uint8_t> bytes) = 0;
  Status write_text(std::string_view text) {
    return write_all({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
  // Up to `buffer.size()` bytes; 0 at the end of the stream.
  virtual Result<std::size_t> read(std::span<std::uint8_t> buffer) = 0;
  // Zero means wait without limit.
  virtual Status set_receive_timeout(std::chrono::milliseconds timeout) = 0;
  virtual Status set_blocking(bool blocking) = 0;
  virtual Status shutdown_send() = 0;
  // A second handle to the same connection; the connection lasts until both are closed.
  virtual Result<std::unique_ptr<TcpStream>> duplicate() = 0;
};

class LoopbackListener {
 public:
  virtual ~LoopbackListener() = default;
  virtual Result<std::uint16_t> local_port() = 0;
  virtual Status set_nonblocking() = 0;
  // The next connection; null when nothing is waiting on a non-blocking listener.
  virtual Result<std::unique_ptr<TcpStream>> accept() = 0;
};

// Listens on 127.0.0.1 port 0 (the system picks the port) with `backlog`.
Result<std::unique_ptr<LoopbackListener>> listen_loopback(int backlog);

// Connects to 127.0.0.1:`port`.
Result<std::unique_ptr<TcpStream>> connect_loopback(std::uint16_t port);

}  // namespace nuvra::platform
