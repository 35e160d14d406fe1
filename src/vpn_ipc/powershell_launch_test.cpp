/*
 * Checks the texts of helper_start_command and helper_start_arguments character for character
 * against literal expected strings, so any change to quoting, spacing or argument order fails
 * here.
 */
#include "vpn_ipc/powershell_launch.h"

#include <gtest/gtest.h>

namespace nuvra::vpn_ipc {
namespace {

TEST(PowerShellLaunch, CommandNamesProgramPortAndTokenWithQuotesDoubled) {
  const std::string token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  // Each row pairs a program and port with the whole expected command, and the same token is used
  // in every row. The third row's program is two apostrophes: doubled they become four, and inside
  // the enclosing quotes the path field reads as six apostrophes.
  const struct {
    const char* program;
    std::uint16_t port;
    std::string command;
  } rows[] = {
      {R"(C:\Program Files\NUVRA\nuvra.exe)", 49152,
       R"(Start-Process -FilePath 'C:\Program Files\NUVRA\nuvra.exe' -ArgumentList )"
       R"('--vpn-helper','49152',')" +
           token + "' -Verb RunAs -WindowStyle Hidden"},
      {R"(C:\Users\O'Brien\nuvra.exe)", 1,
       R"(Start-Process -FilePath 'C:\Users\O''Brien\nuvra.exe' -ArgumentList )"
       R"('--vpn-helper','1',')" +
           token + "' -Verb RunAs -WindowStyle Hidden"},
      {"''", 65535,
       "Start-Process -FilePath '''''' -ArgumentList '--vpn-helper','65535','" + token +
           "' -Verb RunAs -WindowStyle Hidden"},
  };
  for (const auto& row : rows) {
    // Streaming the program into the failure message shows which row differed.
    EXPECT_EQ(helper_start_command(row.program, row.port, token), row.command) << row.program;
  }
}

// The order matters as well as the contents: "-Command" must come just before the command text.
TEST(PowerShellLaunch, ArgumentsAreSixWithTheCommandLast) {
  EXPECT_EQ(helper_start_arguments("Start-Process x"),
            (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                      "-Command", "Start-Process x"}));
}

}  // namespace
}  // namespace nuvra::vpn_ipc
