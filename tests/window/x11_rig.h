// A private X server for window tests: Xvfb on a display number it picks itself, with
// openbox as the window manager, plus the few X queries and requests the tests need and
// a child-process handle. Everything started here is stopped by pid in destructors, also
// when a test fails half-way; every wait is bounded.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nuvra::window_rig {

// Empty when Xvfb and openbox can be run; otherwise what is missing.
std::string missing_prerequisites();
bool running_in_ci();

// Polls `done` every 10 ms until it is true or `limit` has passed.
bool wait_until(std::chrono::milliseconds limit, const std::function<bool()>& done);

// A started program; killed (SIGKILL) and reaped on destruction if still running.
class Child {
 public:
  // Runs argv with the current environment changed by `env` ("NAME=value" sets,
  // "NAME" alone unsets); stderr goes to `stderr_path` when given.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        const std::string& stderr_path = "");
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status once the program has ended within `limit`; -1 for a signal.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class XServer {
 public:
  // Starts Xvfb with one screen of width×height×24 and openbox; aborts the test process
  // if either does not come up in time, since nothing after it could run.
  XServer(int width, int height);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& display_name() const { return name_; }
  Display* display() const { return display_; }

  // Top-level client windows (as the window manager lists them) whose title is `title`.
  std::vector<::Window> find_windows(const std::string& title) const;
  bool is_viewable(::Window window) const;
  // The client area on the root window.
  std::optional<Rect> client_rect(::Window window) const;
  // Names of the atoms in an atom-list property, such as _NET_WM_STATE.
  std::vector<std::string> atoms(::Window window, const char* property) const;
  // The size of the first image of _NET_WM_ICON, if the window has one.
  std::optional<std::pair<unsigned long, unsigned long>> icon_size(::Window window) const;

  // Asks the window manager, as a pager would, to maximise or to close the window.
  void request_maximize(::Window window) const;
  void request_close(::Window window) const;

  // 0xRRGGBB of every pixel in `rect` of the screen, row by row.
  std::vector<std::uint32_t> capture(const Rect& rect) const;

 private:
  std::optional<Child> xvfb_;
  std::optional<Child> openbox_;
  std::string name_;
  Display* display_ = nullptr;
};

}  // namespace nuvra::window_rig
