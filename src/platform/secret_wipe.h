// Overwriting a secret with zeros in a way the compiler may not drop as a dead store.
// Linux: libsodium's sodium_memzero. Windows: SecureZeroMemory.
#pragma once

#include <cstddef>

namespace nuvra::platform {

void wipe_secret(void* data, std::size_t size);

}  // namespace nuvra::platform
