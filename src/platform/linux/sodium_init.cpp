/*
 * Initialises libsodium, or prints a message and aborts; repeated calls pass, since sodium_init
 * then returns 1.
 */
#include "platform/sodium_init.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>

namespace nuvra::platform {

void ensure_sodium_ready() {
  if (sodium_init() < 0) {
    std::fputs("libsodium could not be initialised\n", stderr);
    std::abort();
  }
}

}  // namespace nuvra::platform
