#include "platform/random.h"

#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace nuvra::platform {

void fill_random(std::span<std::uint8_t> out) {
  constexpr std::size_t MAX_CHUNK = 0x7FFFFFFF;
  for (std::size_t filled = 0; filled < out.size();) {
    const std::size_t chunk = std::min(out.size() - filled, MAX_CHUNK);
    const NTSTATUS status = BCryptGenRandom(nullptr, out.data() + filled, static_cast<ULONG>(chunk),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      std::fprintf(stderr, "random generator unavailable: NTSTATUS 0x%08lx\n",
                   static_cast<unsigned long>(status));
      std::abort();
    }
    filled += chunk;
  }
}

}  // namespace nuvra::platform
