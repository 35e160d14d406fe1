/*
 * Starts a private Xvfb display with openbox as its window manager and lets tests inspect and
 * drive it: listing managed windows by title, reading their geometry, state atoms and icon,
 * sending window-manager requests to maximise or close, and capturing screen pixels. Child forks a
 * program with an edited environment and optional stderr file, and kills and reaps it on
 * destruction unless wait_exit already reaped it. XServer's constructor blocks until Xvfb has
 * reported its display and openbox has taken over the root window, so every later query runs
 * against a managed screen. Its destructor stops openbox, then disconnects, then stops Xvfb.
 */
#include "window/x11_rig.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace nuvra::window_rig {
namespace {

using namespace std::chrono_literals;

// The shell's command -v decides; a program counts as present only when std::system reports status
// 0.
bool on_path(const char* program) {
  const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Aborts instead of throwing, so a rig that cannot start stops the whole test process with its
// reason on stderr.
[[noreturn]] void abort_rig(const std::string& why) {
  std::fprintf(stderr, "window rig: %s\n", why.c_str());
  std::abort();
}

// A window that vanishes between a query and the next request is normal here; Xlib's
// default handler would end the test process for it.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// Any failed read, absent property or format other than 32 yields an empty vector. Xlib returns
// 32-bit data as an array of long, hence the cast to unsigned long.
std::vector<unsigned long> property_longs(Display* display, ::Window window, const char* name,
                                          Atom type) {
  Atom actual_type;
  int format;
  unsigned long count;
  unsigned long remaining;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 20, False,
                         type, &actual_type, &format, &count, &remaining, &data) == Success &&
      data != nullptr && format == 32) {
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    values.assign(longs, longs + count);
  }
  if (data != nullptr) XFree(data);
  return values;
}

std::string window_title(Display* display, ::Window window) {
  Atom actual_type;
  int format;
  unsigned long count;
  unsigned long remaining;
  unsigned char* data = nullptr;
  std::string title;
  // count is the number of items returned, which for 8-bit UTF8_STRING data is the byte count; a
  // window without _NET_WM_NAME gets an empty title.
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024,
                         False, XInternAtom(display, "UTF8_STRING", False), &actual_type, &format,
                         &count, &remaining, &data) == Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  return title;
}

// The request goes to the root window with both substructure masks so the window manager receives
// it; window names the target. At most five values fit in data.l.
void send_to_root(Display* display, ::Window window, const char* message,
                  std::initializer_list<long> values) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, message, False);
  event.xclient.format = 32;
  int i = 0;
  for (long value : values) event.xclient.data.l[i++] = value;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  // Flushes so the request leaves at once, since the caller may make no further Xlib call that
  // would flush it.
  XFlush(display);
}

}  // namespace

// Returns an empty string when both programs are found, otherwise e.g. "not installed: Xvfb,
// openbox".
std::string missing_prerequisites() {
  std::string missing;
  for (const char* program : {"Xvfb", "openbox"}) {
    if (!on_path(program)) missing += std::string(missing.empty() ? "" : ", ") + program;
  }
  return missing.empty() ? "" : "not installed: " + missing;
}

// Only CI set exactly to "true" counts.
bool running_in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

// done is checked before the deadline, so it runs at least once even with a zero limit and a
// success on the last check still counts; checks repeat every 10 ms.
bool wait_until(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(10ms);
  }
}

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& stderr_path) {
  pid_ = fork();
  if (pid_ < 0) abort_rig("fork failed");
  if (pid_ == 0) {
    // Each entry "NAME=value" sets a variable and a bare "NAME" removes it, e.g.
    // "WAYLAND_DISPLAY"; everything else is inherited from the test process.
    for (const std::string& entry : env) {
      const auto equals = entry.find('=');
      if (equals == std::string::npos) {
        unsetenv(entry.c_str());
      } else {
        setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
      }
    }
    if (!stderr_path.empty()) {
      // Truncated on every start, so the file holds only this run's stderr; if it cannot be
      // opened, stderr stays inherited.
      const int fd = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) dup2(fd, STDERR_FILENO);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // execvp searches PATH; if it fails the child ends with 127 through _exit, which skips the
    // parent's atexit handlers and stdio buffers copied by fork.
    execvp(args[0], args.data());
    _exit(127);
  }
}

// An unreaped child is killed and waited for so no zombie outlives the Child.
Child::~Child() {
  if (reaped_) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

// Gives the exit status, -1 when a signal ended the child, or nullopt on timeout or when already
// reaped; WNOHANG keeps each poll from blocking.
std::optional<int> Child::wait_exit(std::chrono::milliseconds limit) {
  if (reaped_) return std::nullopt;
  int status = 0;
  std::optional<int> result;
  wait_until(limit, [&] {
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    reaped_ = true;
    result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  });
  return result;
}

XServer::XServer(int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) abort_rig("pipe failed");
  // With -displayfd Xvfb picks a free display number and writes it, newline-terminated, to fds[1];
  // the parent then closes its copy of that end.
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  xvfb_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen",
                                         "0", screen, "-nolisten", "tcp"},
                std::vector<std::string>{});
  close(fds[1]);
  std::string number;
  pollfd readable{fds[0], POLLIN, 0};
  char c;
  while (poll(&readable, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) abort_rig("Xvfb did not report its display within 10 s");
  name_ = ":" + number;

  XSetErrorHandler(ignore_x_errors);
  display_ = XOpenDisplay(name_.c_str());
  if (display_ == nullptr) abort_rig("cannot connect to " + name_);

  openbox_.emplace(std::vector<std::string>{"openbox"},
                   std::vector<std::string>{"DISPLAY=" + name_});
  // openbox sets _NET_SUPPORTING_WM_CHECK on the root once it manages the screen; until then
  // maximise and close requests would reach no window manager.
  const bool managed = wait_until(10s, [&] {
    return !property_longs(display_, DefaultRootWindow(display_), "_NET_SUPPORTING_WM_CHECK",
                           XA_WINDOW)
                .empty();
  });
  if (!managed) abort_rig("openbox did not take over " + name_ + " within 10 s");
}

XServer::~XServer() {
  openbox_.reset();
  if (display_ != nullptr) XCloseDisplay(display_);
  xvfb_.reset();
}

// Only windows in the window manager's _NET_CLIENT_LIST with an exactly equal title match; several
// may.
std::vector<::Window> XServer::find_windows(const std::string& title) const {
  std::vector<::Window> found;
  for (unsigned long window :
       property_longs(display_, DefaultRootWindow(display_), "_NET_CLIENT_LIST", XA_WINDOW)) {
    if (window_title(display_, window) == title) found.push_back(window);
  }
  return found;
}

bool XServer::is_viewable(::Window window) const {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display_, window, &attributes) != 0 &&
         attributes.map_state == IsViewable;
}

// The origin is translated to root coordinates so a capture of the root covers exactly the client
// area; the size excludes any frame the window manager adds.
std::optional<Rect> XServer::client_rect(::Window window) const {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display_, window, &attributes) == 0) return std::nullopt;
  int x = 0;
  int y = 0;
  ::Window child;
  if (!XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child)) {
    return std::nullopt;
  }
  return Rect{x, y, attributes.width, attributes.height};
}

std::vector<std::string> XServer::atoms(::Window window, const char* property) const {
  std::vector<std::string> names;
  for (unsigned long atom : property_longs(display_, window, property, XA_ATOM)) {
    if (char* name = XGetAtomName(display_, atom)) {
      names.emplace_back(name);
      XFree(name);
    }
  }
  return names;
}

// _NET_WM_ICON begins with the width and height of its first image.
std::optional<std::pair<unsigned long, unsigned long>> XServer::icon_size(::Window window) const {
  std::vector<unsigned long> icon = property_longs(display_, window, "_NET_WM_ICON", XA_CARDINAL);
  if (icon.size() < 2) return std::nullopt;
  return std::pair{icon[0], icon[1]};
}

void XServer::request_maximize(::Window window) const {
  constexpr long ADD = 1;
  constexpr long FROM_PAGER = 2;
  // Action 1 adds both maximised states at once; source 2 marks the request as coming from a pager
  // or similar tool.
  send_to_root(
      display_, window, "_NET_WM_STATE",
      {ADD, static_cast<long>(XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
       static_cast<long>(XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_HORZ", False)),
       FROM_PAGER});
}

void XServer::request_close(::Window window) const {
  constexpr long FROM_PAGER = 2;
  send_to_root(display_, window, "_NET_CLOSE_WINDOW", {CurrentTime, FROM_PAGER});
}

std::vector<std::uint32_t> XServer::capture(const Rect& rect) const {
  std::vector<std::uint32_t> pixels;
  // Pixels are read from the root window, row by row, index y * width + x; the mask keeps 24 RGB
  // bits, e.g. 0x00ff00 for green. A failed XGetImage yields an empty vector.
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), rect.x, rect.y,
                            static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  pixels.reserve(static_cast<std::size_t>(rect.width) * rect.height);
  for (int y = 0; y < rect.height; ++y) {
    for (int x = 0; x < rect.width; ++x) {
      pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffff));
    }
  }
  XDestroyImage(image);
  return pixels;
}

}  // namespace nuvra::window_rig
