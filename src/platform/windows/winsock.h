// Winsock, started once for the life of the process before the first socket.
#pragma once

#include "base/result.h"

namespace nuvra::platform::windows {

// WSAStartup 2.2 on the first call; later calls give the first call's outcome.
Status ensure_winsock();

// The calling thread's last Winsock error as the host's error text.
std::string last_socket_error_text();

}  // namespace nuvra::platform::windows
