// The installer's start on Windows: ShellExecuteW with the verb "open", shown normally.
#include "platform/installer_start.h"

#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <shellapi.h>

#include "platform/windows/command_line.h"
#include "platform/windows/last_error.h"
#include "platform/windows/wide_text.h"

namespace nuvra::platform {
Status start_installer(const InstallerLaunch& launch) {
  const std::wstring program = windows::to_wide(launch.program);
  std::vector<std::wstring> arguments;
  for (const std::string& argument : launch.arguments)
    arguments.push_back(windows::to_wide(argument));
  const std::wstring parameters = windows::build_parameters(arguments);
  SetLastError(0);
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", program.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL));
  // Anything above 32 is success; below, the system's last error says why.
  if (result > 32) return Ok{};
  const DWORD error = GetLastError();
  return Error{os_error_text(static_cast<int>(error != 0 ? error : static_cast<DWORD>(result)))};
}

}  // namespace nuvra::platform
