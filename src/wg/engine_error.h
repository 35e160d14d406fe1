// Why the engine dropped an input or gave up on the peer.
#pragma once

namespace nuvra::wg {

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

}  // namespace nuvra::wg
