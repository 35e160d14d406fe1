// The real nuvra-desktop executable (with the real embedded interface) in a session of
// its own: a private X display with openbox, and private runtime, home, data, cache and
// configuration folders, so that runs never meet each other or a developer's session (the
// single-instance lock lives in the runtime folder). Programs started here are killed by
// pid when the session ends, also when a test fails half-way.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rig/ci.h"
#include "rig/temp_folder.h"
#include "rig/x_server.h"

namespace nuvra::e2e {

// The window title the program gives its window.
inline constexpr const char* WINDOW_TITLE = "NUVRA";
// Start-up of the sanitizer build with software rendering, on a loaded machine.
inline constexpr std::chrono::seconds START_LIMIT{60};

class DesktopSession {
 public:
  static constexpr int SCREEN_WIDTH = 1700;
  static constexpr int SCREEN_HEIGHT = 1000;

  // Nothing, with the reason in `why_not`, when the display cannot be started.
  static std::unique_ptr<DesktopSession> start(std::string& why_not);
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  x_rig::XServer& x() { return *x_; }
  const std::filesystem::path& folder() const { return folder_; }
  // The lock folder the program uses: a 0700 folder of this session.
  std::filesystem::path runtime_folder() const { return folder_ / "run"; }

  // The program under test: the nuvra-desktop of this build, or the one the environment
  // variable NUVRA_E2E_PROGRAM names (another build of the same sources).
  static std::string program();
  // Starts the program; its standard error goes to a file named after `name`. A non-empty
  // `wrapper` is run instead, with the program's path as its last argument.
  rig::Child& launch(const std::string& name, const std::vector<std::string>& wrapper = {});
  std::string error_output(const std::string& name) const;

  // The window titled WINDOW_TITLE that process `pid` shows (viewable and managed), once
  // it appears within `limit`; 0 when it does not.
  ::Window wait_for_window(pid_t pid, std::chrono::milliseconds limit);
  // Windows titled WINDOW_TITLE of process `pid`, managed or not, shown or not.
  std::vector<::Window> windows_of(pid_t pid) const;
  // True once the client area of `window` shows a rendered page (text and shapes: many
  // colours where a blank page has one).
  bool wait_for_page(::Window window, std::chrono::milliseconds limit);

 private:
  DesktopSession() = default;

  std::optional<rig::TempFolder> temp_;  // declared first: removed after everything else
  std::unique_ptr<x_rig::XServer> x_;
  std::filesystem::path folder_;
  std::vector<std::unique_ptr<rig::Child>> programs_;
};

// Skips the test when the display cannot be started, or fails it under CI.
#define NUVRA_E2E_START_SESSION(session)                                      \
  do {                                                                        \
    std::string why_not;                                                      \
    session = ::nuvra::e2e::DesktopSession::start(why_not);                   \
    if (!session) {                                                           \
      NUVRA_RIG_SKIP_OR_FAIL("needs Xvfb, openbox and xdotool: " << why_not); \
    }                                                                         \
  } while (false)

}  // namespace nuvra::e2e
