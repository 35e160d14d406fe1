/*
 * Zeroes memory through SecureZeroMemory, whose writes the compiler does not remove.
 */
#include "platform/secret_wipe.h"

#include <windows.h>

namespace nuvra::platform {

void wipe_secret(void* data, std::size_t size) { SecureZeroMemory(data, size); }

}  // namespace nuvra::platform
