// The installer's start on Windows: ShellExecuteW with the verb "open", shown normally.
#include "platform/windows/installer_start.h"

#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <shellapi.h>

#include "platform/windows/command_line.h"
#include "platform/windows/last_error.h"
#include "platform/windows/wide_text.h"

namespace nuvra::platform {
namespace windows {
namespace {

std::wstring quoted_arguments(const std::vector<std::string>& arguments) {
  std::wstring text;
  for (const std::string& argument : arguments) {
    if (!text.empty()) text.push_back(L' ');
    text += quote_argument(to_wide(argument));
  }
  return text;
}

std::wstring property_text(const RelaunchProperty& property) {
  std::wstring text = to_wide(property.name) + L"=\"";
  for (const wchar_t c : quoted_arguments(property.arguments)) {
    text.push_back(c);
    if (c == L'"') text.push_back(L'"');
  }
  text.push_back(L'"');
  return text;
}

}  // namespace

std::wstring installer_parameters(const InstallerLaunch& launch) {
  std::wstring parameters = quoted_arguments(launch.arguments);
  if (launch.relaunch) {
    if (!parameters.empty()) parameters.push_back(L' ');
    parameters += property_text(*launch.relaunch);
  }
  return parameters;
}

}  // namespace windows

Status start_installer(const InstallerLaunch& launch) {
  const std::wstring program = windows::to_wide(launch.program);
  const std::wstring parameters = windows::installer_parameters(launch);
  SetLastError(0);
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", program.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL));
  // Anything above 32 is success; below, the system's last error says why.
  if (result > 32) return Ok{};
  const DWORD error = GetLastError();
  return Error{os_error_text(static_cast<int>(error != 0 ? error : static_cast<DWORD>(result)))};
}

}  // namespace nuvra::platform
