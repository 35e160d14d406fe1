/*
 * Maps tool names to full program paths under the system directory and marks every process to
 * start without a console window.
 */
#include "platform/windows/system_tool.h"

#include "platform/windows/wide_text.h"

namespace nuvra::platform::windows {

std::wstring system_directory() {
  constexpr UINT BUFFER_UNITS = 512;
  wchar_t buffer[BUFFER_UNITS] = {};
  const UINT length = GetSystemDirectoryW(buffer, BUFFER_UNITS);
  // A result of 512 or more is the size the path would need, so the buffer was too small; that
  // case and failure both fall back.
  if (length == 0 || length >= BUFFER_UNITS) return L"C:\\Windows\\System32";
  return std::wstring(buffer, length);
}

ProcessDescription system_tool_command(std::string_view tool) {
  std::wstring program;
  if (tool == "netsh") {
    program = system_directory() + L"\\netsh.exe";
  } else if (tool == "route") {
    program = system_directory() + L"\\route.exe";
  } else if (tool == "powershell") {
    program = system_directory() + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
  } else {
    program = to_wide(tool);
  }
  return ProcessDescription{std::move(program), CREATE_NO_WINDOW};
}

}  // namespace nuvra::platform::windows
