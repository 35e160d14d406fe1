/*
 * Pins the exact Start-Process text and powershell.exe arguments that helper_start_command and
 * helper_start_arguments produce.
 */
#include "platform/windows/powershell_launch.h"

#include <gtest/gtest.h>

namespace nuvra::platform::windows {
namespace {

TEST(PowerShellLaunch, CommandNamesProgramPortAndTokenWithQuotesDoubled) {
  // A fixed 64-character hex token with no quotes, so it passes through unchanged.
  const std::string token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  // The rows cover a path with a space, a path with an apostrophe, and a program made only of
  // quotes. In the last, its two quotes double to four, and with the enclosing pair that makes
  // six.
  const struct {
    const char* program;
    std::vector<std::string> arguments;
    std::string command;
  } rows[] = {
      {R"(C:\Program Files\NUVRA\nuvra.exe)",
       {"--vpn-helper", "49152", token},
       R"(Start-Process -FilePath 'C:\Program Files\NUVRA\nuvra.exe' -ArgumentList )"
       R"('--vpn-helper','49152',')" +
           token + "' -Verb RunAs -WindowStyle Hidden"},
      {R"(C:\Users\O'Brien\nuvra.exe)",
       {"--vpn-helper", "1", token},
       R"(Start-Process -FilePath 'C:\Users\O''Brien\nuvra.exe' -ArgumentList )"
       R"('--vpn-helper','1',')" +
           token + "' -Verb RunAs -WindowStyle Hidden"},
      {"''",
       {"--vpn-helper", "65535", token},
       "Start-Process -FilePath '''''' -ArgumentList '--vpn-helper','65535','" + token +
           "' -Verb RunAs -WindowStyle Hidden"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(helper_start_command(row.program, row.arguments), row.command) << row.program;
  }
}

// The command text must follow -Command as the last argument.
TEST(PowerShellLaunch, ArgumentsAreSixWithTheCommandLast) {
  EXPECT_EQ(helper_start_arguments("Start-Process x"),
            (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                      "-Command", "Start-Process x"}));
}

}  // namespace
}  // namespace nuvra::platform::windows
