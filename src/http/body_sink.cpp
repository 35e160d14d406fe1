/*
 * BodySink counts body bytes against a cap and stays failed once it is passed; BufferedBody stores
 * admitted pieces and, on overflow, keeps at most cap + 1 bytes.
 */
#include "http/body_sink.h"

namespace nuvra::http {

bool BodySink::admit(std::size_t length, Clock::time_point now) {
  last_activity_ = now;
  // Subtracting instead of adding avoids overflow; received_ is at most cap_ here, since lower_cap
  // flags the opposite case first.
  if (over_cap_ || length > cap_ - received_) {
    over_cap_ = true;
    return false;
  }
  received_ += length;
  return true;
}

void BodySink::lower_cap(std::uint64_t cap) {
  cap_ = cap;
  if (received_ > cap_) over_cap_ = true;
}

bool BufferedBody::take(std::string_view piece, Clock::time_point now) {
  if (bytes_.empty() && announced_ && *announced_ <= sink_.cap()) {
    bytes_.reserve(static_cast<std::size_t>(*announced_));
  }
  if (sink_.admit(piece.size(), now)) {
    bytes_.append(piece);
    return true;
  }
  // Cap 10, 8 stored, a 5-byte piece: admit fails, room is 3, and 11 bytes are kept.
  const std::uint64_t room =
      sink_.cap() + 1 - std::min<std::uint64_t>(bytes_.size(), sink_.cap() + 1);
  bytes_.append(
      piece.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(room, piece.size()))));
  return false;
}

void BufferedBody::lower_cap(std::uint64_t cap) {
  sink_.lower_cap(cap);
  if (bytes_.size() > cap + 1) bytes_.resize(static_cast<std::size_t>(cap + 1));
}

}  // namespace nuvra::http
