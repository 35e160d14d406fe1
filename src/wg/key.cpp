/*
 * SecretKey keeps its 32 bytes in a fixed array and copies them byte for byte. It wipes them
 * through the platform wipe routine on clear() and on destruction, and uses libsodium's
 * constant-time routines for the zero check and for equality.
 */
#include "wg/key.h"

#include <sodium.h>

#include <algorithm>

#include "platform/secret_wipe.h"

namespace nuvra::wg {

SecretKey::SecretKey(const Key& bytes) { std::copy(bytes.begin(), bytes.end(), bytes_.begin()); }

SecretKey::SecretKey(std::span<const std::uint8_t, KEY_BYTES> bytes) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

SecretKey::SecretKey(const SecretKey& other) : bytes_(other.bytes_) {}

SecretKey& SecretKey::operator=(const SecretKey& other) {
  bytes_ = other.bytes_;
  return *this;
}

SecretKey::~SecretKey() { clear(); }

void SecretKey::clear() { platform::wipe_secret(bytes_.data(), bytes_.size()); }

// sodium_is_zero returns 1 only when every byte is zero.
bool SecretKey::is_zero() const { return sodium_is_zero(bytes_.data(), bytes_.size()) == 1; }

bool SecretKey::operator==(const SecretKey& other) const {
  return sodium_memcmp(bytes_.data(), other.bytes_.data(), bytes_.size()) == 0;
}

}  // namespace nuvra::wg
