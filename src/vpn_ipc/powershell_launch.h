// How Windows starts the elevated helper: PowerShell's Start-Process with -Verb RunAs.
// Built as data here so that the exact texts are tested on every platform; the Windows
// platform layer runs them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nuvra::vpn_ipc {

// `text` with every "'" doubled, fit to stand inside a single-quoted PowerShell string.
std::string quote_for_powershell(std::string_view text);

// "Start-Process -FilePath '<program>' -ArgumentList '--vpn-helper','<port>','<token>'
// -Verb RunAs -WindowStyle Hidden", the program's quotes doubled.
std::string helper_start_command(std::string_view program, std::uint16_t port,
                                 std::string_view token);

// powershell.exe's six arguments around `command`.
std::vector<std::string> helper_start_arguments(std::string command);

}  // namespace nuvra::vpn_ipc
