// One transport session: the keys of a completed handshake, the send counter and the
// replay window, and the age limits after which the keys may no longer be used.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "wg/engine_error.h"
#include "wg/handshake.h"
#include "wg/replay_window.h"

namespace nuvra::wg {

using std::chrono::nanoseconds;

// The datagram size of a transport message carrying `packet_bytes`.
std::size_t transport_size(std::size_t packet_bytes);

class Session {
 public:
  Session(const TransportKeys& keys, nanoseconds created) : keys_(keys), created_(created) {}

  std::uint32_t local_index() const { return keys_.local_index; }
  bool we_initiated() const { return keys_.we_initiated; }
  nanoseconds created() const { return created_; }
  std::uint64_t sent() const { return next_counter_; }
  bool expired(nanoseconds now) const { return now - created_ >= REJECT_AFTER_TIME; }
  bool can_send(nanoseconds now) const {
    return !expired(now) && next_counter_ < REJECT_AFTER_MESSAGES;
  }
  // Whether the rule of rekeying on the receive side already fired for this session.
  bool rekey_asked = false;

  // Writes the transport message for `packet` (padded) into `out`; returns its size, or
  // 0 when `out` is too small.
  std::size_t encrypt(std::span<const std::uint8_t> packet, std::span<std::uint8_t> out);

  // Opens a transport message addressed to this session into `out`; on success
  // `plaintext` is the padded packet (empty for a keepalive).
  EngineError decrypt(std::span<const std::uint8_t> datagram, std::span<std::uint8_t> out,
                      std::span<std::uint8_t>& plaintext, nanoseconds now);

 private:
  TransportKeys keys_;
  nanoseconds created_;
  std::uint64_t next_counter_ = 0;
  ReplayWindow replay_;
};

}  // namespace nuvra::wg
