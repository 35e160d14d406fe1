/*
 * Runs both roles of the handshake over a Transcript that carries the chaining key and hash. Each
 * step mixes public values into the hash and Diffie-Hellman results into the key, and every AEAD
 * call uses the current hash as associated data, so both sides must apply the same steps in the
 * same order. Identity::make precomputes the values shared by every handshake. The initiator keeps
 * its ephemeral key and transcript in pending_ until consume_response turns them into transport
 * keys. The responder demands strictly newer timestamps through last_timestamp_.
 */
#include "wg/handshake.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "platform/secret_wipe.h"
#include "platform/sodium_init.h"
#include "wg/wire.h"

namespace nuvra::wg {
namespace {

// The TAI64 base that tai64n adds to Unix seconds.
constexpr std::uint64_t TAI64_BASE = 0x400000000000000aULL;

Bytes text(std::string_view s) {
  return Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// The running chaining key and transcript hash of one handshake.
struct Transcript {
  SecretKey chain;
  Hash hash{};

  // The new hash is the hash of the old hash followed by data.
  void mix_hash(Bytes data) { hash = wg::hash({hash, data}); }
  // Only the first kdf output is kept, and it becomes the new chaining key.
  void mix_key(Bytes input) {
    std::array<SecretKey, 1> out;
    kdf(chain.bytes(), input, out);
    chain = out[0];
  }
  // The second output is used once as an AEAD key, which is why every aead call in this file uses
  // nonce 0.
  SecretKey mix_key_and_take(Bytes input) {
    std::array<SecretKey, 2> out;
    kdf(chain.bytes(), input, out);
    chain = out[0];
    return out[1];
  }
  // The psk step: mixes the key, the third output is the message key, the second goes
  // into the hash.
  SecretKey mix_preshared(const SecretKey& preshared) {
    std::array<SecretKey, 3> out;
    kdf(chain.bytes(), preshared.bytes(), out);
    chain = out[0];
    mix_hash(out[1].bytes());
    return out[2];
  }
  // Wipes the hash on every return, including the early error returns.
  ~Transcript() { platform::wipe_secret(hash.data(), hash.size()); }
};

SecretKey random_private(RandomSource& random) {
  std::array<std::uint8_t, KEY_BYTES> bytes;
  random.fill(bytes);
  // Clamping makes any 32 random bytes a usable private key; the raw bytes are wiped right after.
  SecretKey key = clamp(bytes);
  platform::wipe_secret(bytes.data(), bytes.size());
  return key;
}

Key key_at(std::span<const std::uint8_t> message, std::size_t at) {
  Key key;
  // Callers pass fixed-size message spans and offsets, so at + KEY_BYTES stays inside the message.
  std::copy_n(message.begin() + static_cast<std::ptrdiff_t>(at), KEY_BYTES, key.begin());
  return key;
}

// Both sides derive the same two outputs from the final chain. The initiator sends with the first
// and receives with the second, and the responder does the reverse, so each side's send key is the
// other's receive key.
void split_transport_keys(const SecretKey& chain, bool initiator, TransportKeys& keys) {
  std::array<SecretKey, 2> out;
  kdf(chain.bytes(), {}, out);
  keys.send = initiator ? out[0] : out[1];
  keys.receive = initiator ? out[1] : out[0];
  keys.we_initiated = initiator;
}

}  // namespace

Timestamp tai64n(std::chrono::system_clock::time_point time) {
  const auto since_epoch = time.time_since_epoch();
  // floor keeps the nanoseconds in 0 to 999999999 even before the epoch; for example, 1.5 s gives
  // seconds 1 and nanos 500000000. The results are written big-endian into bytes 0-7 and 8-11.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
  const std::uint64_t tai = TAI64_BASE + static_cast<std::uint64_t>(seconds.count());
  const auto ns = static_cast<std::uint32_t>(nanos.count());
  Timestamp out;
  for (int i = 0; i < 8; ++i)
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(tai >> (56 - 8 * i));
  for (int i = 0; i < 4; ++i)
    out[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(ns >> (24 - 8 * i));
  return out;
}

Result<Identity> Identity::make(const SecretKey& private_key, const Key& peer_public,
                                const std::optional<SecretKey>& preshared) {
  platform::ensure_sodium_ready();
  Identity id;
  // The key is clamped again, so any 32 bytes given as a private key can be used.
  id.private_key = clamp(private_key.bytes());
  id.public_key = dh_public(id.private_key);
  id.peer_public = peer_public;
  // Without a preshared key, the field keeps its default value and the psk step still runs.
  if (preshared) id.preshared = *preshared;
  // The static-static DH result is computed once here. A dh failure on a low-order key gives the
  // same error as an all-zero key.
  if (sodium_is_zero(peer_public.data(), peer_public.size()) ||
      !dh(id.private_key, peer_public, id.static_shared)) {
    return Error{"chave pública do par inválida"};
  }
  // The hash starts from the construction hash and identifier and then takes in the responder's
  // public key. That is why to_peer uses the peer key and to_us uses ours.
  id.initial_chain = hash({text(CONSTRUCTION)});
  const Hash start = hash({id.initial_chain, text(IDENTIFIER)});
  id.initial_hash_to_peer = hash({start, peer_public});
  id.initial_hash_to_us = hash({start, id.public_key});
  return id;
}

std::optional<std::uint32_t> Handshake::pending_index() const {
  if (!pending_) return std::nullopt;
  return pending_->local_index;
}

void Handshake::create_initiation(std::span<std::uint8_t, INITIATION_BYTES> message,
                                  std::uint32_t local_index,
                                  std::chrono::system_clock::time_point wall,
                                  RandomSource& random) {
  // Zeroing leaves the MAC fields empty for the cookie layer to fill.
  std::fill(message.begin(), message.end(), 0);
  write_u32(message, 0, MESSAGE_INITIATION);
  write_u32(message, initiation::SENDER, local_index);

  Transcript t;
  t.chain = SecretKey(identity_.initial_chain);
  t.hash = identity_.initial_hash_to_peer;

  Pending pending;
  pending.local_index = local_index;
  pending.ephemeral = random_private(random);
  const Key ephemeral_public = dh_public(pending.ephemeral);
  std::copy(ephemeral_public.begin(), ephemeral_public.end(),
            message.begin() + initiation::EPHEMERAL);
  // The ephemeral public key is mixed into both the chaining key and the hash.
  t.mix_key(ephemeral_public);
  t.mix_hash(ephemeral_public);

  // The peer key was checked at creation, so a fresh ephemeral cannot give zero here.
  SecretKey shared;
  dh(pending.ephemeral, identity_.peer_public, shared);
  SecretKey key = t.mix_key_and_take(shared.bytes());
  auto encrypted_static = message.subspan(initiation::STATIC, KEY_BYTES + AEAD_TAG_BYTES);
  // Our static public key travels encrypted with the hash as associated data. Its ciphertext, tag
  // included, then enters the hash.
  aead_encrypt(key, 0, identity_.public_key, t.hash, encrypted_static);
  t.mix_hash(encrypted_static);

  key = t.mix_key_and_take(identity_.static_shared.bytes());
  const Timestamp stamp = tai64n(wall);
  auto encrypted_stamp = message.subspan(initiation::TIMESTAMP, TIMESTAMP_BYTES + AEAD_TAG_BYTES);
  aead_encrypt(key, 0, stamp, t.hash, encrypted_stamp);
  t.mix_hash(encrypted_stamp);

  // Saved so that consume_response can resume from here; assigning pending_ drops any earlier
  // attempt.
  pending.chain = t.chain;
  pending.hash = t.hash;
  pending_ = std::move(pending);
}

EngineError Handshake::consume_response(std::span<const std::uint8_t, RESPONSE_BYTES> message,
                                        TransportKeys& keys) {
  // The response must name the index of our pending initiation; with no initiation pending, it
  // also fails as wrong_index.
  if (!pending_ || read_u32(message, response::RECEIVER) != pending_->local_index) {
    return EngineError::wrong_index;
  }
  Transcript t;
  t.chain = pending_->chain;
  t.hash = pending_->hash;

  const Key peer_ephemeral = key_at(message, response::EPHEMERAL);
  t.mix_key(peer_ephemeral);
  t.mix_hash(peer_ephemeral);
  SecretKey shared;
  // A low-order peer ephemeral makes dh fail, and the response is refused as invalid_message.
  if (!dh(pending_->ephemeral, peer_ephemeral, shared)) return EngineError::invalid_message;
  t.mix_key(shared.bytes());
  if (!dh(identity_.private_key, peer_ephemeral, shared)) return EngineError::invalid_message;
  t.mix_key(shared.bytes());
  const SecretKey key = t.mix_preshared(identity_.preshared);

  const auto empty = message.subspan(response::EMPTY, AEAD_TAG_BYTES);
  // The payload is only a tag. It verifies only if the peer derived the same key, preshared key
  // included.
  if (!aead_decrypt(key, 0, empty, t.hash, {})) return EngineError::decryption_failed;
  t.mix_hash(empty);

  keys.local_index = pending_->local_index;
  keys.remote_index = read_u32(message, response::SENDER);
  split_transport_keys(t.chain, true, keys);
  // pending_ is cleared only on success, so a bad response leaves the initiation open for a
  // correct one.
  pending_.reset();
  return EngineError::none;
}

EngineError Handshake::answer_initiation(std::span<const std::uint8_t, INITIATION_BYTES> message,
                                         std::span<std::uint8_t, RESPONSE_BYTES> response,
                                         std::uint32_t local_index, RandomSource& random,
                                         TransportKeys& keys) {
  Transcript t;
  t.chain = SecretKey(identity_.initial_chain);
  t.hash = identity_.initial_hash_to_us;

  const Key peer_ephemeral = key_at(message, initiation::EPHEMERAL);
  t.mix_key(peer_ephemeral);
  t.mix_hash(peer_ephemeral);
  SecretKey shared;
  if (!dh(identity_.private_key, peer_ephemeral, shared)) return EngineError::invalid_message;
  SecretKey key = t.mix_key_and_take(shared.bytes());

  const auto encrypted_static = message.subspan(initiation::STATIC, KEY_BYTES + AEAD_TAG_BYTES);
  Key peer_static;
  if (!aead_decrypt(key, 0, encrypted_static, t.hash, peer_static)) {
    return EngineError::decryption_failed;
  }
  // The keys are compared with sodium_memcmp, which takes the same time whether or not they match.
  if (sodium_memcmp(peer_static.data(), identity_.peer_public.data(), KEY_BYTES) != 0) {
    return EngineError::wrong_key;
  }
  t.mix_hash(encrypted_static);

  key = t.mix_key_and_take(identity_.static_shared.bytes());
  const auto encrypted_stamp =
      message.subspan(initiation::TIMESTAMP, TIMESTAMP_BYTES + AEAD_TAG_BYTES);
  Timestamp stamp;
  if (!aead_decrypt(key, 0, encrypted_stamp, t.hash, stamp)) return EngineError::decryption_failed;
  t.mix_hash(encrypted_stamp);
  // Timestamps are big-endian, so byte order is time order; equal means replayed.
  if (last_timestamp_ && std::memcmp(stamp.data(), last_timestamp_->data(), stamp.size()) <= 0) {
    return EngineError::invalid_timestamp;
  }

  std::fill(response.begin(), response.end(), 0);
  write_u32(response, 0, MESSAGE_RESPONSE);
  write_u32(response, response::SENDER, local_index);
  // The response's receiver field echoes the initiator's sender index.
  write_u32(response, response::RECEIVER, read_u32(message, initiation::SENDER));

  const SecretKey ephemeral = random_private(random);
  const Key ephemeral_public = dh_public(ephemeral);
  std::copy(ephemeral_public.begin(), ephemeral_public.end(),
            response.begin() + response::EPHEMERAL);
  t.mix_key(ephemeral_public);
  t.mix_hash(ephemeral_public);
  if (!dh(ephemeral, peer_ephemeral, shared)) return EngineError::invalid_message;
  t.mix_key(shared.bytes());
  if (!dh(ephemeral, identity_.peer_public, shared)) return EngineError::invalid_message;
  t.mix_key(shared.bytes());
  key = t.mix_preshared(identity_.preshared);
  auto empty = response.subspan(response::EMPTY, AEAD_TAG_BYTES);
  aead_encrypt(key, 0, {}, t.hash, empty);
  t.mix_hash(empty);

  // The timestamp is recorded only after every step has succeeded, so a failing initiation cannot
  // block a later valid one.
  last_timestamp_ = stamp;
  keys.local_index = local_index;
  keys.remote_index = read_u32(message, initiation::SENDER);
  split_transport_keys(t.chain, false, keys);
  return EngineError::none;
}

}  // namespace nuvra::wg
