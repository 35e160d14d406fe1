/*
 * Turns a failed fill_random into a message on stderr and an abort, so callers never see a
 * failure.
 */
#include "platform/random.h"

#include <cstdio>
#include <cstdlib>

namespace nuvra::platform {

void fill_random_or_abort(std::span<std::uint8_t> out) {
  if (const Status filled = fill_random(out); !filled) {
    std::fprintf(stderr, "random generator unavailable: %s\n", filled.error().c_str());
    std::abort();
  }
}

}  // namespace nuvra::platform
