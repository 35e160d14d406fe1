/*
 * Wraps the primitives the handshake and transport use: BLAKE2s for hash, keyed mac, HMAC and an
 * HMAC-based kdf, and libsodium for X25519 and both ChaCha20-Poly1305 AEADs. Hashing and HMAC
 * state is wiped before returning. Encrypt and decrypt return false when the output span is too
 * small, decrypt also when authentication fails.
 */
#include "wg/crypto.h"

#include <blake2.h>
#include <sodium.h>

#include "platform/secret_wipe.h"

namespace nuvra::wg {
namespace {

constexpr std::size_t BLAKE2S_BLOCK_BYTES = 64;

// Four zero bytes, then the counter little-endian: counter 0x0102 puts 0x02 in byte 4 and 0x01 in
// byte 5.
void nonce_of(std::uint64_t counter, std::array<std::uint8_t, 12>& nonce) {
  nonce.fill(0);
  for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(counter >> (8 * i));
}

}  // namespace

Hash hash(std::initializer_list<Bytes> parts) {
  blake2s_state state;
  blake2s_init(&state, HASH_BYTES);
  for (Bytes part : parts) blake2s_update(&state, part.data(), part.size());
  Hash out;
  blake2s_final(&state, out.data(), out.size());
  platform::wipe_secret(&state, sizeof state);
  return out;
}

// Keyed BLAKE2s with a Mac-sized output; empty input is allowed, as the cookie derivation uses.
Mac mac(Bytes key, Bytes input) {
  Mac out;
  blake2s(out.data(), input.data(), key.data(), out.size(), input.size(), key.size());
  return out;
}

SecretKey hmac(Bytes key, std::initializer_list<Bytes> parts) {
  // Keys here are never longer than one block, so no pre-hashing of the key is needed.
  std::array<std::uint8_t, BLAKE2S_BLOCK_BYTES> pad{};
  std::copy(key.begin(), key.end(), pad.begin());
  // The key zero-padded to one block, XOR 0x36, is the inner pad.
  for (auto& b : pad) b ^= 0x36;
  blake2s_state state;
  blake2s_init(&state, HASH_BYTES);
  blake2s_update(&state, pad.data(), pad.size());
  for (Bytes part : parts) blake2s_update(&state, part.data(), part.size());
  std::array<std::uint8_t, HASH_BYTES> inner;
  blake2s_final(&state, inner.data(), inner.size());

  // XOR with 0x36 ^ 0x5c turns the inner pad into the outer pad, key XOR 0x5c, in place.
  for (auto& b : pad) b ^= 0x36 ^ 0x5c;
  blake2s_init(&state, HASH_BYTES);
  blake2s_update(&state, pad.data(), pad.size());
  blake2s_update(&state, inner.data(), inner.size());
  SecretKey out;
  blake2s_final(&state, out.data(), KEY_BYTES);

  platform::wipe_secret(pad.data(), pad.size());
  platform::wipe_secret(inner.data(), inner.size());
  platform::wipe_secret(&state, sizeof state);
  return out;
}

// With three outputs, prk = HMAC(key, input), T1 = HMAC(prk, 1), T2 = HMAC(prk, T1 || 2), T3 =
// HMAC(prk, T2 || 3). An empty outputs span computes prk and writes nothing.
void kdf(Bytes key, Bytes input, std::span<SecretKey> outputs) {
  const SecretKey prk = hmac(key, {input});
  SecretKey previous;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const std::uint8_t counter = static_cast<std::uint8_t>(i + 1);
    outputs[i] = i == 0 ? hmac(prk.bytes(), {Bytes(&counter, 1)})
                        : hmac(prk.bytes(), {previous.bytes(), Bytes(&counter, 1)});
    previous = outputs[i];
  }
}

bool dh(const SecretKey& private_key, const Key& public_key, SecretKey& shared) {
  // Returns false when libsodium reports the scalar multiplication failed.
  return crypto_scalarmult_curve25519(shared.data(), private_key.data(), public_key.data()) == 0;
}

Key dh_public(const SecretKey& private_key) {
  Key out;
  crypto_scalarmult_curve25519_base(out.data(), private_key.data());
  return out;
}

SecretKey clamp(std::span<const std::uint8_t, KEY_BYTES> random_bytes) {
  SecretKey key(random_bytes);
  // Clears the low three bits of the first byte and the top bit of the last, then sets its
  // second-highest bit: a last byte 0xFF becomes 0x7F, 0x00 becomes 0x40.
  key.data()[0] &= 248;
  key.data()[31] = static_cast<std::uint8_t>((key.data()[31] & 127) | 64);
  return key;
}

bool aead_encrypt(const SecretKey& key, std::uint64_t counter, Bytes plaintext, Bytes ad,
                  std::span<std::uint8_t> out) {
  // out receives the ciphertext and the tag together, so it must hold both.
  if (out.size() < plaintext.size() + AEAD_TAG_BYTES) return false;
  std::array<std::uint8_t, 12> nonce;
  nonce_of(counter, nonce);
  crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), nullptr, plaintext.data(), plaintext.size(),
                                            ad.data(), ad.size(), nullptr, nonce.data(),
                                            key.data());
  return true;
}

bool aead_decrypt(const SecretKey& key, std::uint64_t counter, Bytes ciphertext, Bytes ad,
                  std::span<std::uint8_t> out) {
  // Input shorter than a tag cannot authenticate; checking it first also keeps the subtraction
  // from wrapping.
  if (ciphertext.size() < AEAD_TAG_BYTES || out.size() < ciphertext.size() - AEAD_TAG_BYTES) {
    return false;
  }
  std::array<std::uint8_t, 12> nonce;
  nonce_of(counter, nonce);
  return crypto_aead_chacha20poly1305_ietf_decrypt(out.data(), nullptr, nullptr, ciphertext.data(),
                                                   ciphertext.size(), ad.data(), ad.size(),
                                                   nonce.data(), key.data()) == 0;
}

bool xaead_encrypt(const SecretKey& key, std::span<const std::uint8_t, XNONCE_BYTES> nonce,
                   Bytes plaintext, Bytes ad, std::span<std::uint8_t> out) {
  // Same layout as aead_encrypt, but the caller supplies the 24-byte nonce instead of a counter.
  if (out.size() < plaintext.size() + AEAD_TAG_BYTES) return false;
  crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), nullptr, plaintext.data(),
                                             plaintext.size(), ad.data(), ad.size(), nullptr,
                                             nonce.data(), key.data());
  return true;
}

bool xaead_decrypt(const SecretKey& key, std::span<const std::uint8_t, XNONCE_BYTES> nonce,
                   Bytes ciphertext, Bytes ad, std::span<std::uint8_t> out) {
  if (ciphertext.size() < AEAD_TAG_BYTES || out.size() < ciphertext.size() - AEAD_TAG_BYTES) {
    return false;
  }
  return crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), nullptr, nullptr, ciphertext.data(),
                                                    ciphertext.size(), ad.data(), ad.size(),
                                                    nonce.data(), key.data()) == 0;
}

}  // namespace nuvra::wg
