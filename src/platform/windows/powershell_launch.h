// The PowerShell command that starts the elevated helper: Start-Process with -Verb RunAs,
// which shows the elevation prompt.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nuvra::platform::windows {

// `text` with every "'" doubled, fit to stand inside a single-quoted PowerShell string.
std::string quote_for_powershell(std::string_view text);

// "Start-Process -FilePath '<program>' -ArgumentList '<argument>',... -Verb RunAs
// -WindowStyle Hidden", every quote inside the single-quoted strings doubled.
std::string helper_start_command(std::string_view program, std::span<const std::string> arguments);

// powershell.exe's six arguments around `command`.
std::vector<std::string> helper_start_arguments(std::string command);

}  // namespace nuvra::platform::windows
