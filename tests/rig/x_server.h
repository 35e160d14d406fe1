// A private X display for tests that need one: Xvfb on a display number it picks itself
// (-displayfd), optionally openbox as the window manager (full screen, maximise, minimise
// and activation need one), plus the X queries and requests the tests make. Programs are
// started with rig::Child (rig/process.h), waits made with rig::eventually (rig/poll.h).
//
// Everything started here is stopped by pid in destructors, also when a test fails
// half-way, and dies with the test process if that crashes; every wait is bounded.
//
// Typical use:
//   auto server = nuvra::x_rig::XServer::start({.width = 1700, .height = 1000}, why_not);
//   if (!server) NUVRA_RIG_SKIP_OR_FAIL(why_not);
//   nuvra::rig::Child program({"nuvra-desktop"}, {.env = {"DISPLAY=" + server->display_name()}});
//   rig::eventually(30s, [&] { return !server->find_windows("NUVRA").empty(); });
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rig/ci.h"
#include "rig/poll.h"
#include "rig/process.h"

// Xlib's types without Xlib's macros (Status, None, Bool...), which collide with names in
// the code under test; files that call Xlib include <X11/Xlib.h> themselves.
typedef struct _XDisplay Display;
typedef unsigned long XID;
typedef XID Window;

namespace nuvra::x_rig {

// Empty when Xvfb and openbox can be run; otherwise what is missing.
std::string missing_prerequisites();

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct XServerOptions {
  int width = 1600;
  int height = 1000;
  bool window_manager = true;
};

class XServer {
 public:
  // Starts the display (and the window manager) and points this process's DISPLAY at it
  // until destruction. Nothing, with the reason in `why_not`, when a program is missing or
  // does not come up within 20 s.
  static std::unique_ptr<XServer> start(const XServerOptions& options, std::string& why_not);
  // The same with a window manager, for callers that cannot go on without a display:
  // aborts the process when it cannot start.
  XServer(int width, int height);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& display_name() const { return name_; }
  // The rig's own connection; X errors on it (a window gone between two requests) are
  // ignored.
  Display* display() const { return display_; }

  // Top-level client windows (as the window manager lists them) whose title is `title`.
  std::vector<::Window> find_windows(const std::string& title) const;
  // Like find_windows, but also windows not managed (yet): children of the root.
  std::vector<::Window> find_any_windows(const std::string& title) const;
  // The _NET_WM_PID a window carries, 0 when none.
  pid_t window_pid(::Window window) const;
  bool is_viewable(::Window window) const;
  // WM_STATE says iconic (minimised).
  bool is_iconic(::Window window) const;
  // The client area on the root window.
  std::optional<Rect> client_rect(::Window window) const;
  // Names of the atoms in an atom-list property, such as _NET_WM_STATE.
  std::vector<std::string> atoms(::Window window, const char* property) const;
  bool has_state(::Window window, const char* state) const;
  // The size of the first image of _NET_WM_ICON, if the window has one.
  std::optional<std::pair<unsigned long, unsigned long>> icon_size(::Window window) const;
  // _NET_ACTIVE_WINDOW of the root, 0 when none.
  ::Window active_window() const;
  // The topmost client in the window manager's stacking order, 0 when none.
  ::Window topmost_window() const;

  // Requests as a pager sends them to the window manager.
  void request_maximize(::Window window) const;
  void request_fullscreen(::Window window, bool on) const;
  void request_activate(::Window window) const;
  void request_close(::Window window) const;
  void request_iconify(::Window window) const;

  // Maps `window` (created on `display`) and maps it again every 100 ms until it is
  // viewable: a window manager under load may lose a map request made while it starts.
  static bool map_until_viewable(Display* display, ::Window window,
                                 std::chrono::milliseconds limit);

  // Types a key (an X keysym name such as "F11") into the focused window through XTEST
  // (xdotool). False when xdotool failed or did not end within 10 s.
  bool press_key(const std::string& keysym) const;

  // 0xRRGGBB of every pixel in `rect` of the screen, row by row.
  std::vector<std::uint32_t> capture(const Rect& rect) const;

 private:
  XServer() = default;
  // Empty on success, otherwise why not.
  std::string launch(const XServerOptions& options);

  std::optional<rig::Child> xvfb_;
  std::optional<rig::Child> window_manager_;
  std::string name_;
  Display* display_ = nullptr;
  std::optional<std::string> previous_display_;
  bool display_exported_ = false;
};

}  // namespace nuvra::x_rig
