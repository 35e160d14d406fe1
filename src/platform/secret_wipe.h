// Overwriting a secret with zeros in a way the compiler may not drop as a dead store, and
// the one buffer type that does so for every byte it ever held.
// Linux: libsodium's sodium_memzero. Windows: SecureZeroMemory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nuvra::platform {

void wipe_secret(void* data, std::size_t size);

// The text's whole buffer, also what a longer earlier text left behind its end; the text
// is then empty and keeps its storage.
void wipe_secret_text(std::string& text);

// Bytes of a secret. Move-only; every buffer that held them is overwritten with zeros
// before it is released, also the smaller one left behind when append grows it.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::span<const std::uint8_t> bytes);
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes();

  void append(std::span<const std::uint8_t> bytes);

  std::span<const std::uint8_t> bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  void wipe();
  std::vector<std::uint8_t> bytes_;
};

}  // namespace nuvra::platform
