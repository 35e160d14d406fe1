// UTF-8 (the host's text) to and from UTF-16 (the Win32 API's).
#pragma once

#include <string>
#include <string_view>

namespace nuvra::platform::windows {

// Invalid UTF-8 becomes U+FFFD.
std::wstring to_wide(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view text);

}  // namespace nuvra::platform::windows
