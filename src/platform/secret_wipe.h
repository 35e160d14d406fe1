// Overwriting a secret with zeros in a way the compiler may not drop as a dead store.
// Linux: libsodium's sodium_memzero. Windows: SecureZeroMemory.
#pragma once

#include <cstddef>
#include <string>

namespace nuvra::platform {

void wipe_secret(void* data, std::size_t size);

// The text's bytes; its length stays.
inline void wipe_secret_text(std::string& text) {
  if (!text.empty()) wipe_secret(text.data(), text.size());
}

}  // namespace nuvra::platform
