// What one engine call tells its caller to do next.
#pragma once

#include <cstdint>
#include <span>

namespace nuvra::wg {

enum class ResultKind {
  done,                // nothing to do
  error,               // see Outcome::error; the input is dropped
  write_to_network,    // send Outcome::data to the peer
  write_to_tunnel_v4,  // write the IPv4 packet Outcome::data to the adapter
  write_to_tunnel_v6,  // write the IPv6 packet Outcome::data to the adapter
};

enum class EngineError {
  none,
  destination_too_small,  // the output buffer cannot hold the result
  invalid_message,        // wrong length or unknown message type
  wrong_index,            // receiver index of no session or handshake of ours
  wrong_key,              // handshake from a static key that is not our peer's
  invalid_mac,            // MAC1 does not verify
  invalid_timestamp,      // replayed or stale handshake initiation
  decryption_failed,      // authentication tag does not verify
  duplicate_counter,      // transport counter already seen or too old
  invalid_packet,         // decrypted payload is not an IPv4/IPv6 packet
  connection_expired,     // no handshake completed within the attempt time; gave up
};

// What a call produced. `data` points into the caller's output buffer and is valid until
// the next call that writes into that buffer.
struct Outcome {
  ResultKind kind = ResultKind::done;
  std::span<std::uint8_t> data;
  EngineError error = EngineError::none;
};

}  // namespace nuvra::wg
