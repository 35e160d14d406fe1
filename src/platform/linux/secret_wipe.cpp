/*
 * Zeroes memory with sodium_memzero, a write the compiler keeps.
 */
#include "platform/secret_wipe.h"

#include <sodium.h>

namespace nuvra::platform {

void wipe_secret(void* data, std::size_t size) { sodium_memzero(data, size); }

}  // namespace nuvra::platform
