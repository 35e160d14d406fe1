// Fixed-size key types of the WireGuard engine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace nuvra::wg {

inline constexpr std::size_t KEY_BYTES = 32;

// A public value (public key, or any 32 bytes that are not secret).
using Key = std::array<std::uint8_t, KEY_BYTES>;

// A 32-byte secret: wiped when it goes, compared in constant time, never printable
// (there is deliberately no stream operator).
class SecretKey {
 public:
  SecretKey() = default;
  explicit SecretKey(const Key& bytes);
  explicit SecretKey(std::span<const std::uint8_t, KEY_BYTES> bytes);
  SecretKey(const SecretKey& other);
  SecretKey& operator=(const SecretKey& other);
  ~SecretKey();

  std::span<const std::uint8_t, KEY_BYTES> bytes() const { return bytes_; }
  std::span<std::uint8_t, KEY_BYTES> mutable_bytes() { return bytes_; }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::uint8_t* data() { return bytes_.data(); }

  void clear();
  bool is_zero() const;
  bool operator==(const SecretKey& other) const;

 private:
  std::array<std::uint8_t, KEY_BYTES> bytes_{};
};

}  // namespace nuvra::wg
