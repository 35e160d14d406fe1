// The user's top-level windows through EnumWindows; bringing one forward asks without
// waiting (ShowWindowAsync), so a hung owner cannot stall the caller.
#include "platform/instance_window.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace nuvra::platform {
namespace {

// The title is read into 64 units, so at most 63 characters.
constexpr int TITLE_UNITS = 64;

// A window id is the HWND's pointer value widened to 64 bits; this turns it back, undoing the cast
// in collect_window.
HWND to_handle(std::uint64_t window) {
  return reinterpret_cast<HWND>(static_cast<UINT_PTR>(window));
}

// EnumWindows calls this once per top-level window, with context carrying list_windows' vector;
// returning TRUE keeps the enumeration going to the end.
BOOL CALLBACK collect_window(HWND window, LPARAM context) {
  auto& found = *reinterpret_cast<std::vector<TopLevelWindow>*>(context);
  TopLevelWindow entry;
  entry.id = static_cast<std::uint64_t>(reinterpret_cast<UINT_PTR>(window));
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  entry.pid = pid;
  entry.has_owner = GetWindow(window, GW_OWNER) != nullptr;
  wchar_t title[TITLE_UNITS] = {};
  // The count excludes the terminator; 0 (no title or a failure) leaves entry.title empty, and
  // longer titles are cut to 63 units.
  const int length = GetWindowTextW(window, title, TITLE_UNITS);
  if (length > 0)
    entry.title = windows::to_utf8(std::wstring_view(title, static_cast<std::size_t>(length)));
  // Minimized is tested first, since a minimized window can also count as visible.
  entry.visibility = IsIconic(window)          ? WindowVisibility::minimized
                     : IsWindowVisible(window) ? WindowVisibility::visible
                                               : WindowVisibility::hidden;
  found.push_back(std::move(entry));
  return TRUE;
}

class Win32Desktop final : public WindowDesktop {
 public:
  std::vector<TopLevelWindow> list_windows() override {
    std::vector<TopLevelWindow> found;
    EnumWindows(collect_window, reinterpret_cast<LPARAM>(&found));
    return found;
  }

  // SW_RESTORE undoes minimizing; the foreground request follows at once without waiting for the
  // asynchronous show.
  void restore_and_raise(std::uint64_t window) override {
    ShowWindowAsync(to_handle(window), SW_RESTORE);
    SetForegroundWindow(to_handle(window));
  }

  void show_and_raise(std::uint64_t window) override {
    ShowWindowAsync(to_handle(window), SW_SHOW);
    SetForegroundWindow(to_handle(window));
  }

  void raise(std::uint64_t window) override { SetForegroundWindow(to_handle(window)); }
};

}  // namespace

std::unique_ptr<WindowDesktop> open_window_desktop() { return std::make_unique<Win32Desktop>(); }

}  // namespace nuvra::platform
