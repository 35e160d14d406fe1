// Lines from a TCP stream through a fixed buffer, as both ends of the helper link read
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/loopback.h"

namespace nuvra::vpn_ipc {

inline constexpr std::size_t LINE_READER_CAPACITY = 8192;

class LineReader {
 public:
  explicit LineReader(std::unique_ptr<platform::TcpStream> stream,
                      std::size_t capacity = LINE_READER_CAPACITY);
  ~LineReader();
  LineReader(LineReader&&) = default;
  LineReader& operator=(LineReader&&) = delete;

  // Appends bytes to `line` up to and including the next "\n", or up to the end of the
  // stream (nothing appended: the stream has ended), or until `line` holds `max_bytes`.
  // A read error (time-out included) keeps what was appended before it. Bytes leave the
  // buffer wiped, since request lines may carry a private key.
  Status read_line(std::string& line,
                   std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

  platform::TcpStream& stream() { return *stream_; }

 private:
  std::unique_ptr<platform::TcpStream> stream_;
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;  // first unread byte
  std::size_t end_ = 0;    // one past the last buffered byte
};

}  // namespace nuvra::vpn_ipc
