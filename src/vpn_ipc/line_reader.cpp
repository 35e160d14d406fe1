/*
 * Implements LineReader: read_line refills the fixed buffer only once every buffered byte has been
 * taken, then moves bytes from start_ up to a newline or the size limit into the caller's line.
 * Each span it moves is zeroed in the buffer, and the destructor zeroes the rest.
 */
#include "vpn_ipc/line_reader.h"

#include <algorithm>

#include "platform/secret_wipe.h"

namespace nuvra::vpn_ipc {

LineReader::LineReader(std::unique_ptr<platform::TcpStream> stream, std::size_t capacity)
    : stream_(std::move(stream)), buffer_(capacity) {}

LineReader::~LineReader() {
  if (!buffer_.empty()) platform::wipe_secret(buffer_.data(), buffer_.size());
}

Status LineReader::read_line(std::string& line, std::size_t max_bytes) {
  while (line.size() < max_bytes) {
    if (start_ == end_) {
      NUVRA_ASSIGN_OR_RETURN(const std::size_t got, stream_->read(buffer_));
      // A zero-byte read means the stream has ended; returning Ok with nothing appended is how
      // callers see the end.
      if (got == 0) return Ok{};
      start_ = 0;
      end_ = got;
    }
    const auto first = buffer_.begin() + static_cast<std::ptrdiff_t>(start_);
    const auto last = buffer_.begin() + static_cast<std::ptrdiff_t>(end_);
    const auto newline = std::find(first, last, std::uint8_t{'\n'});
    const std::size_t room = max_bytes - line.size();
    // The newline is taken too when one is found: five bytes then "\n" with room 100 gives take 6.
    // Without a newline, the chunk is taken up to room and the loop reads again.
    const std::size_t take = std::min<std::size_t>(
        room, static_cast<std::size_t>(newline - first) + (newline == last ? 0 : 1));
    line.append(reinterpret_cast<const char*>(&*first), take);
    platform::wipe_secret(&*first, take);
    start_ += take;
    if (!line.empty() && line.back() == '\n') return Ok{};
  }
  return Ok{};
}

}  // namespace nuvra::vpn_ipc
