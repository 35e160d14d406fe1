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
#include "wg/outcome.h"

namespace nuvra::wg {

// The largest UDP payload; an output buffer of this size fits the transport message of
// any IP packet up to MAX_DATAGRAM_BYTES - 47 bytes (32 bytes of header and tag, at most
// 15 of padding), so an MTU-sized packet always fits.
inline constexpr std::size_t MAX_DATAGRAM_BYTES = 65535;

class Engine {
 public:
  // The secrets arrive in wiping key types, so the engine makes no unwiped copy of them.
  // `keepalive_seconds` absent or 0 means no persistent keepalive. Fails with a text
  // when the peer key is unusable (all zero or of low order).
  static Result<std::unique_ptr<Engine>> create(const SecretKey& private_key,
                                                const Key& peer_public,
                                                const std::optional<SecretKey>& preshared,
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
  // completes, through decapsulate's empty-datagram calls. (When the peer started the
  // handshake, our keys only become usable with its first packet; waiting packets then
  // leave with the next encapsulate or timer update, one per call, in order.)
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
