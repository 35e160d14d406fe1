/*
 * Fills a buffer from getrandom, retrying after EINTR and continuing after short reads. On
 * failure, the bytes already filled are wiped before the error returns.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/os_error.h"
#include "platform/secret_wipe.h"

namespace nuvra::platform {

Status fill_random(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      if (filled > 0) wipe_secret(out.data(), filled);
      return Error{os_error_text(code)};
    }
    filled += static_cast<std::size_t>(got);
  }
  return Ok{};
}

}  // namespace nuvra::platform
