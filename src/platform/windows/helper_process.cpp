// The helper's start on Windows: Windows PowerShell runs Start-Process -Verb RunAs, which
// shows the elevation prompt and starts the helper; PowerShell's non-zero exit is the
// user's refusal. The helper proves itself later by connecting back.
#include "platform/helper_process.h"

#include <windows.h>

#include "platform/windows/last_error.h"
#include "platform/windows/powershell_launch.h"
#include "platform/windows/system_tool.h"
#include "platform/windows/wide_text.h"

namespace nuvra::platform {
namespace {

class PowerShellLaunch final : public HelperLaunch {
 public:
  // Made when PowerShell has exited: the elevation step ends here.
  explicit PowerShellLaunch(bool refused)
      : status_{refused ? LaunchState::refused : LaunchState::started,
                std::chrono::steady_clock::now()} {}
  LaunchStatus status() override { return status_; }

 private:
  const LaunchStatus status_;
};

}  // namespace

void restrict_library_search() { SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

Result<std::filesystem::path> executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return Error{windows::last_error_text()};
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path);
    }
    path.resize(path.size() * 2);
  }
}

bool process_is_elevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool read = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  CloseHandle(token);
  return read && elevation.TokenIsElevated != 0;
}

// Waits for PowerShell without a time limit: it returns once the prompt is answered.
Result<std::unique_ptr<HelperLaunch>> start_elevated_helper(const HelperLaunchRequest& request) {
  // path::string() would throw on a path that is not valid UTF-16; to_utf8 writes U+FFFD.
  const std::string command =
      windows::helper_start_command(windows::to_utf8(request.program.native()), request.arguments);
  NUVRA_ASSIGN_OR_RETURN(
      const ToolOutput ended,
      windows::system_tool_runner().run("powershell", windows::helper_start_arguments(command)));
  return std::unique_ptr<HelperLaunch>(std::make_unique<PowerShellLaunch>(ended.exit_code != 0));
}

}  // namespace nuvra::platform
