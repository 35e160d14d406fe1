// The system's message for a Win32 or Winsock error code, as FormatMessageW gives it in
// the user's language, without the line break the message table ends with.
#include "platform/os_error.h"

#include <windows.h>

#include <string_view>

#include "platform/windows/wide_text.h"

namespace nuvra::platform {

std::string os_error_text(int code) {
  wchar_t message[2048] = {};
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, static_cast<DWORD>(code), 0, message,
                                      static_cast<DWORD>(std::size(message)), nullptr);
  std::string text;
  if (length == 0) {
    text = "OS Error " + std::to_string(code) + " (FormatMessageW() returned error " +
           std::to_string(GetLastError()) + ")";
  } else {
    std::wstring_view view(message, length);
    while (!view.empty() && (view.back() == L'\r' || view.back() == L'\n' || view.back() == L' ')) {
      view.remove_suffix(1);
    }
    text = windows::to_utf8(view);
  }
  return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace nuvra::platform
