// The primitives of Noise_IKpsk2_25519_ChaChaPoly_BLAKE2s as WireGuard uses them:
// BLAKE2s (plain and keyed), HMAC-BLAKE2s and its HKDF, X25519, ChaCha20-Poly1305 with
// a 64-bit counter nonce, and XChaCha20-Poly1305 for cookies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "wg/key.h"

namespace nuvra::wg {

inline constexpr std::size_t HASH_BYTES = 32;
inline constexpr std::size_t MAC_BYTES = 16;
inline constexpr std::size_t AEAD_TAG_BYTES = 16;
inline constexpr std::size_t XNONCE_BYTES = 24;

using Hash = std::array<std::uint8_t, HASH_BYTES>;
using Mac = std::array<std::uint8_t, MAC_BYTES>;
using Bytes = std::span<const std::uint8_t>;

// BLAKE2s-256 of the concatenation of `parts`.
Hash hash(std::initializer_list<Bytes> parts);

// Keyed BLAKE2s with a 16-byte output (key up to 32 bytes).
Mac mac(Bytes key, Bytes input);

// HMAC with BLAKE2s-256 (64-byte block).
SecretKey hmac(Bytes key, std::initializer_list<Bytes> parts);

// WireGuard's HKDF: outputs[i] = the i-th derived key from chaining key `key` and `input`.
// Writes 1 to 3 outputs.
void kdf(Bytes key, Bytes input, std::span<SecretKey> outputs);

// X25519. `dh` fails (returns false) when the result is all zero, which happens for a
// low-order peer key.
bool dh(const SecretKey& private_key, const Key& public_key, SecretKey& shared);
Key dh_public(const SecretKey& private_key);
// A fresh clamped private key from 32 random bytes.
SecretKey clamp(std::span<const std::uint8_t, KEY_BYTES> random_bytes);

// ChaCha20-Poly1305 with nonce = 4 zero bytes and `counter` little-endian. `out` holds
// plaintext + 16 bytes; returns false when it is too small.
bool aead_encrypt(const SecretKey& key, std::uint64_t counter, Bytes plaintext, Bytes ad,
                  std::span<std::uint8_t> out);
// `out` holds ciphertext - 16 bytes; returns false on a bad tag or short input.
bool aead_decrypt(const SecretKey& key, std::uint64_t counter, Bytes ciphertext, Bytes ad,
                  std::span<std::uint8_t> out);

bool xaead_encrypt(const SecretKey& key, std::span<const std::uint8_t, XNONCE_BYTES> nonce,
                   Bytes plaintext, Bytes ad, std::span<std::uint8_t> out);
bool xaead_decrypt(const SecretKey& key, std::span<const std::uint8_t, XNONCE_BYTES> nonce,
                   Bytes ciphertext, Bytes ad, std::span<std::uint8_t> out);

}  // namespace nuvra::wg
