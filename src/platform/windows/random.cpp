/*
 * Fills a buffer from the system's preferred random generator chunk by chunk, and wipes partial
 * output when a chunk fails.
 */
#include "platform/random.h"

#include <windows.h>
// bcrypt.h and winternl.h need the types of windows.h first.
#include <bcrypt.h>
#include <winternl.h>

#include <algorithm>

#include "platform/os_error.h"
#include "platform/secret_wipe.h"

namespace nuvra::platform {

Status fill_random(std::span<std::uint8_t> out) {
  // BCryptGenRandom takes a ULONG length, so each call is capped at 0x7FFFFFFF bytes; an empty
  // span returns Ok at once.
  constexpr std::size_t MAX_CHUNK = 0x7FFFFFFF;
  for (std::size_t filled = 0; filled < out.size();) {
    const std::size_t chunk = std::min(out.size() - filled, MAX_CHUNK);
    const NTSTATUS status = BCryptGenRandom(nullptr, out.data() + filled, static_cast<ULONG>(chunk),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // A negative NTSTATUS is a failure, and it is mapped to a Win32 code for os_error_text.
    if (status < 0) {
      if (filled > 0) wipe_secret(out.data(), filled);
      return Error{os_error_text(static_cast<int>(RtlNtStatusToDosError(status)))};
    }
    filled += chunk;
  }
  return Ok{};
}

}  // namespace nuvra::platform
