/*
 * Builds the powershell.exe command that starts a program elevated through Start-Process, with the
 * program and each argument in single-quoted strings.
 */
#include "platform/windows/powershell_launch.h"

namespace nuvra::platform::windows {

std::string quote_for_powershell(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size());
  for (char c : text) {
    quoted.push_back(c);
    // PowerShell reads '' as one quote inside a single-quoted string: O'Brien becomes O''Brien.
    if (c == '\'') quoted.push_back('\'');
  }
  return quoted;
}

std::string helper_start_command(std::string_view program, std::span<const std::string> arguments) {
  std::string command = "Start-Process -FilePath '" + quote_for_powershell(program) + "'";
  const char* separator = " -ArgumentList '";
  for (const std::string& argument : arguments) {
    command += separator + quote_for_powershell(argument) + "'";
    // The first argument opens -ArgumentList and later ones follow after a comma; with no
    // arguments the flag is left out.
    separator = ",'";
  }
  return command + " -Verb RunAs -WindowStyle Hidden";
}

std::vector<std::string> helper_start_arguments(std::string command) {
  return {"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
          "Bypass",     "-Command",        std::move(command)};
}

}  // namespace nuvra::platform::windows
