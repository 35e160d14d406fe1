// The Noise_IKpsk2 handshake between us and our one peer, in both roles: as initiator
// (initiation out, response in) and as responder (initiation in, response out). MACs
// are added and checked by the cookie layer, not here.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "base/result.h"
#include "wg/constants.h"
#include "wg/crypto.h"
#include "wg/engine_error.h"
#include "wg/environment.h"
#include "wg/key.h"

namespace nuvra::wg {

using Timestamp = std::array<std::uint8_t, TIMESTAMP_BYTES>;

// TAI64N of a wall time: big-endian seconds since the TAI64 base, then nanoseconds.
Timestamp tai64n(std::chrono::system_clock::time_point time);

// Our keys and our peer's, with what can be computed once from them.
struct Identity {
  SecretKey private_key;
  Key public_key{};
  Key peer_public{};
  SecretKey preshared;  // all zero when none was configured
  SecretKey static_shared;
  Hash initial_chain{};
  Hash initial_hash_to_peer{};  // the first hash when the peer is the responder
  Hash initial_hash_to_us{};    // the first hash when we are the responder

  // Fails when the peer key is all zero or of low order.
  static Result<Identity> make(const SecretKey& private_key, const Key& peer_public,
                               const std::optional<SecretKey>& preshared);
};

// What a completed handshake yields: the transport keys and both indexes.
struct TransportKeys {
  SecretKey send;
  SecretKey receive;
  std::uint32_t local_index = 0;
  std::uint32_t remote_index = 0;
  bool we_initiated = false;
};

class Handshake {
 public:
  explicit Handshake(const Identity& identity) : identity_(identity) {}

  // Writes an initiation (without MACs) into `message` and remembers its state until a
  // response arrives or another initiation replaces it.
  void create_initiation(std::span<std::uint8_t, INITIATION_BYTES> message,
                         std::uint32_t local_index, std::chrono::system_clock::time_point wall,
                         RandomSource& random);
  bool initiation_pending() const { return pending_.has_value(); }
  std::optional<std::uint32_t> pending_index() const;
  void forget_initiation() { pending_.reset(); }

  // Checks a response (MACs already checked) to our pending initiation.
  EngineError consume_response(std::span<const std::uint8_t, RESPONSE_BYTES> message,
                               TransportKeys& keys);

  // Checks an initiation (MACs already checked) and, when it is our peer's and newer than
  // the last one accepted, writes the response (without MACs).
  EngineError answer_initiation(std::span<const std::uint8_t, INITIATION_BYTES> message,
                                std::span<std::uint8_t, RESPONSE_BYTES> response,
                                std::uint32_t local_index, RandomSource& random,
                                TransportKeys& keys);

 private:
  struct Pending {
    std::uint32_t local_index = 0;
    SecretKey ephemeral;
    SecretKey chain;
    Hash hash{};
  };

  const Identity& identity_;
  std::optional<Pending> pending_;
  std::optional<Timestamp> last_timestamp_;
};

}  // namespace nuvra::wg
