/*
 * Checks os_error_text against FormatMessageW directly. Known codes give the system message with
 * no line breaks, followed by the code. A code with no message falls back to text that names the
 * code.
 */
#include "platform/os_error.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace nuvra::platform {
namespace {

std::string system_message(DWORD code) {
  wchar_t message[512] = {};
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, message, 512, nullptr);
  std::string text;
  for (DWORD i = 0; i < length; ++i) text.push_back(static_cast<char>(message[i]));
  return text;
}

TEST(OsErrorText, SystemMessageWithoutLineBreakThenCode) {
  for (const int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_PARAMETER}) {
    const std::string text = os_error_text(code);
    const std::string suffix = " (os error " + std::to_string(code) + ")";
    ASSERT_TRUE(text.ends_with(suffix)) << text;
    const std::string message = text.substr(0, text.size() - suffix.size());
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << text;
    // The raw message still ends in its line break, so the trimmed message is checked as a prefix
    // rather than for equality.
    EXPECT_TRUE(system_message(static_cast<DWORD>(code)).starts_with(message)) << text;
  }
}

TEST(OsErrorText, CodeWithoutMessageStillNamesTheCode) {
  const std::string text = os_error_text(0x2FFFFFFF);
  // 805306367 is 0x2FFFFFFF in decimal; FormatMessageW yields no message for it, so the fallback
  // text names both codes.
  EXPECT_TRUE(text.starts_with("OS Error 805306367 (FormatMessageW() returned error ")) << text;
  EXPECT_TRUE(text.ends_with(" (os error 805306367)")) << text;
}

}  // namespace
}  // namespace nuvra::platform
