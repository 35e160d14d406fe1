// Where the system's configuration tools live and how they are started.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/tool_runner.h"

namespace nuvra::platform::windows {

struct ProcessDescription {
  std::wstring program;
  DWORD creation_flags = 0;
};

// GetSystemDirectoryW; "C:\Windows\System32" when it fails or does not fit 512 units.
std::wstring system_directory();

// "netsh", "route" and "powershell" become their programs under the system directory;
// any other name is used as the program path unchanged. Always CREATE_NO_WINDOW.
ProcessDescription system_tool_command(std::string_view tool);

// Starts the tool described by system_tool_command with its standard output read to the
// end, and waits for it. Safe to use from several threads.
ToolRunner& system_tool_runner();

}  // namespace nuvra::platform::windows
