// The top-level windows of the user's desktop, as the single-instance guard looks for the
// running instance's window and brings it to the front. Windows: EnumWindows and friends.
// Linux: X11 (the client list and the root's children, _NET_WM_PID, the window title,
// WM_TRANSIENT_FOR, WM_STATE, _NET_ACTIVE_WINDOW).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nuvra::platform {

enum class WindowVisibility { minimized, visible, hidden };

struct TopLevelWindow {
  std::uint64_t id = 0;
  std::uint32_t pid = 0;   // 0 when the window does not say
  bool has_owner = false;  // a transient or owned window
  std::string title;       // UTF-8
  WindowVisibility visibility = WindowVisibility::hidden;
};

class WindowDesktop {
 public:
  virtual ~WindowDesktop() = default;
  // In the desktop's enumeration order. Windows that vanish meanwhile are left out.
  virtual std::vector<TopLevelWindow> list_windows() = 0;
  // Each asks and does not wait; failures are silent.
  virtual void restore_and_raise(std::uint64_t window) = 0;
  virtual void show_and_raise(std::uint64_t window) = 0;
  virtual void raise(std::uint64_t window) = 0;
};

// The user's desktop; nullptr when it cannot be reached (no display).
std::unique_ptr<WindowDesktop> open_window_desktop();

}  // namespace nuvra::platform
