/*
 * WSAStartup 2.2 runs once, in a static initializer that C++ guards across threads; its cached
 * code, like WSAGetLastError's, becomes error text.
 */
#include "platform/windows/winsock.h"

#include <winsock2.h>

#include "platform/os_error.h"

namespace nuvra::platform::windows {

Status ensure_winsock() {
  static const int startup_error = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (startup_error != 0) return Error{os_error_text(startup_error)};
  return Ok{};
}

std::string last_socket_error_text() { return os_error_text(WSAGetLastError()); }

}  // namespace nuvra::platform::windows
