/*
 * Fills a string from a descriptor in 4096-byte reads, returning on end of input or on any error
 * other than EINTR, with what was read so far.
 */
#include "platform/linux/file_descriptor.h"

#include <cerrno>

namespace nuvra::platform {

std::string read_to_end(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return text;
    }
  }
}

}  // namespace nuvra::platform
