/*
 * Builds the PowerShell texts that start the helper elevated. The program path is quoted by
 * doubling its apostrophes, and the whole command becomes the last of powershell.exe's arguments.
 */
#include "vpn_ipc/powershell_launch.h"

namespace nuvra::vpn_ipc {

std::string quote_for_powershell(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size());
  for (char c : text) {
    quoted.push_back(c);
    if (c == '\'') quoted.push_back('\'');
  }
  return quoted;
}

std::string helper_start_command(std::string_view program, std::uint16_t port,
                                 std::string_view token) {
  // Only the program goes through quote_for_powershell. The port is digits, and the token is
  // inserted as given between its single quotes.
  return "Start-Process -FilePath '" + quote_for_powershell(program) +
         "' -ArgumentList '--vpn-helper','" + std::to_string(port) + "','" + std::string(token) +
         "' -Verb RunAs -WindowStyle Hidden";
}

std::vector<std::string> helper_start_arguments(std::string command) {
  return {"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
          "Bypass",     "-Command",        std::move(command)};
}

}  // namespace nuvra::vpn_ipc
