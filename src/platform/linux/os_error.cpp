/*
 * Formats an errno value as the system message followed by its number.
 */
#include "platform/os_error.h"

#include <cstring>

namespace nuvra::platform {

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

}  // namespace nuvra::platform
