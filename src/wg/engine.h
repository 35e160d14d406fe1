// The WireGuard protocol engine for one peer: Noise IKpsk2 handshake, cookies, transport
// sessions and the protocol timers. It makes no system calls: the caller gives it bytes
// and an output buffer, and gets back what to do next, pointing into that buffer.
//
// Not thread-safe: the caller serialises every call (one lock around the engine and the
// use of its output). The clock and the random source must outlive the engine.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "base/result.h"
#include "wg/environment.h"
#include "wg/key.h"

namespace nuvra::wg {

// Bytes a transport message adds to an IP packet, before padding to 16 bytes.
inline constexpr std::size_t TRANSPORT_OVERHEAD = 32;
// An output buffer of this size holds any handshake or cookie message.
inline constexpr std::size_t HANDSHAKE_BUFFER_BYTES = 148;
// An output buffer of this size is always enough for any call.
inline constexpr std::size_t MAX_DATAGRAM_BYTES = 65535;

enum class ResultKind {
  done,                // nothing to do
  error,               // see Outcome::error; the input is dropped
  write_to_network,    // send Outcome::data to the peer
  write_to_tunnel_v4,  // write the IPv4 packet Outcome::data to the adapter
  write_to_tunnel_v6,  // write the IPv6 packet Outcome::data to the adapter
};

enum class EngineError {
  none,
  destination_too_small,   // the output buffer cannot hold the result
  invalid_message,         // wrong length or unknown message type
  unexpected_message,      // a valid message that does not fit the current state
  wrong_index,             // receiver index of no session or handshake of ours
  wrong_key,               // handshake from a static key that is not our peer's
  invalid_mac,             // MAC1 (or a required MAC2) does not verify
  invalid_timestamp,       // replayed or stale handshake initiation
  decryption_failed,       // authentication tag does not verify
  duplicate_counter,       // transport counter already seen or too old
  invalid_packet,          // decrypted payload is not an IPv4/IPv6 packet
  no_current_session,      // nothing can be sent yet; a handshake is under way
  connection_expired,      // no handshake completed within the attempt time; gave up
  under_load,              // handshake refused until the initiator proves its address
  handshake_rate_limited,  // a handshake was sent too recently; try again later
};

// What a call produced. `data` points into the caller's output buffer and is valid until
// the next call that writes into that buffer.
struct Outcome {
  ResultKind kind = ResultKind::done;
  std::span<std::uint8_t> data;
  EngineError error = EngineError::none;
};

class Engine {
 public:
  // `keepalive_seconds` absent or 0 means no persistent keepalive. Fails with a text
  // when the peer key is unusable (all zero or of low order).
  static Result<std::unique_ptr<Engine>> create(const Key& private_key, const Key& peer_public,
                                                std::optional<Key> preshared,
                                                std::optional<std::uint16_t> keepalive_seconds,
                                                const Clock& clock, RandomSource& random);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // A handshake initiation to send. Without `force`, nothing (done) is produced while a
  // handshake sent less than REKEY_TIMEOUT ago is still awaiting its answer.
  Outcome handshake_initiation(std::span<std::uint8_t> out, bool force);

  // Encrypts one IP packet for the peer. Without a usable session the packet is queued
  // (a bounded queue that drops its oldest packet when full) and, when one is due, a
  // handshake initiation is returned instead; the queue is sent once the handshake
  // completes, through decapsulate's empty-datagram calls.
  Outcome encapsulate(std::span<const std::uint8_t> packet, std::span<std::uint8_t> out);

  // Processes one datagram from the peer. After write_to_network, call again with an
  // empty datagram until the result is something else: that drains the queued packets
  // and anything else the engine still has to send.
  Outcome decapsulate(std::span<const std::uint8_t> datagram, std::span<std::uint8_t> out);

  // Runs the protocol timers (retries, rekeying, keepalives, expiry); call it a few times
  // per second. Returns at most one datagram per call.
  Outcome update_timers(std::span<std::uint8_t> out);

  // Time since the last completed handshake, or nothing before the first one.
  std::optional<std::chrono::nanoseconds> time_since_last_handshake() const;

 private:
  struct State;
  explicit Engine(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The X25519 public key of a private key (the private key is clamped first).
Key public_key_of(const Key& private_key);

}  // namespace nuvra::wg
