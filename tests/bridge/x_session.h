// A private X display for integration tests: Xvfb on a display it picks itself, and
// optionally openbox as window manager (full screen and maximise need one). Every wait is
// bounded; the destructor stops both processes and restores DISPLAY.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

namespace nuvra::testing {

class XSession {
 public:
  // Starts the display and sets DISPLAY to it. On failure returns nullptr and says why in
  // `why_not`.
  static std::unique_ptr<XSession> start(bool with_window_manager, std::string& why_not);
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  const std::string& display() const { return display_; }

 private:
  XSession() = default;

  pid_t server_ = -1;
  pid_t window_manager_ = -1;
  std::string display_;
  std::optional<std::string> previous_display_;
};

// True when the environment variable CI is exactly "true".
bool in_ci();

}  // namespace nuvra::testing
