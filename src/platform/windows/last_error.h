// The calling thread's last Win32 error as the host's error text.
#pragma once

#include <windows.h>

#include <string>

#include "platform/os_error.h"

namespace nuvra::platform::windows {

inline std::string last_error_text() { return os_error_text(static_cast<int>(GetLastError())); }

}  // namespace nuvra::platform::windows
