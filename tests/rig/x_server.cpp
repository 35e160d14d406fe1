/*
 * Starts a private Xvfb display for tests and answers questions about its windows. `start` or the
 * aborting constructor calls `launch`, which reads the display number Xvfb chooses through a pipe,
 * opens one Xlib connection, points this process's DISPLAY at it and, if asked, starts openbox and
 * waits until it really manages a probe window. Every later query and request goes through that
 * single `display_` connection: queries read EWMH and ICCCM properties, and requests are client
 * messages sent to the root as a pager would send them. The destructor stops openbox, closes the
 * connection, stops Xvfb and then restores DISPLAY.
 */
#include "rig/x_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace nuvra::x_rig {
namespace {

using namespace std::chrono_literals;
using rig::Child;
using rig::ChildOptions;
using rig::eventually;
using rig::missing_programs;

// Bounds both the wait for Xvfb's display number and the wait for openbox to become ready; the
// failure texts in `launch` say "20 s", so they must change together with it.
constexpr auto START_LIMIT = 20s;
// Name stored on the readiness probe window; the probe is destroyed and has left the client list
// before `launch` returns.
constexpr const char* PROBE_TITLE = "nuvra-x-rig-probe";

// Used only by the constructor, which has no way to hand a reason back to its caller.
[[noreturn]] void abort_rig(const std::string& why) {
  std::fprintf(stderr, "x rig: %s\n", why.c_str());
  std::abort();
}

// A window that vanishes between a query and the next request is normal here; Xlib's
// default handler would end the test process for it.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// Returns a format-32 property of `type` as a vector, or an empty vector when the property is
// missing, unreadable or not format 32. Xlib hands format-32 data back as an array of C longs,
// which is why it is read as unsigned long even on 64-bit hosts.
std::vector<unsigned long> property_longs(Display* display, ::Window window, const char* name,
                                          Atom type) {
  Atom actual_type;
  int format;
  unsigned long count;
  unsigned long remaining;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  // The length argument counts 32-bit units, so up to 1<<20 values are fetched; passing False for
  // delete leaves the property in place.
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 20, False,
                         type, &actual_type, &format, &count, &remaining, &data) == Success &&
      data != nullptr && format == 32) {
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    values.assign(longs, longs + count);
  }
  // Xlib may allocate `data` even when the format check fails, so it is freed on every path.
  if (data != nullptr) XFree(data);
  return values;
}

// Reads only _NET_WM_NAME as UTF8_STRING, up to 1024 32-bit units (4096 bytes). A window that sets
// only WM_NAME reads as "", and a longer title comes back cut short, so neither matches in
// find_windows.
std::string window_title(Display* display, ::Window window) {
  Atom actual_type;
  int format;
  unsigned long count;
  unsigned long remaining;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024,
                         False, XInternAtom(display, "UTF8_STRING", False), &actual_type, &format,
                         &count, &remaining, &data) == Success &&
      data != nullptr) {
    // For 8-bit data `count` is the byte count, so the title is not expected to end in a NUL.
    title.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  return title;
}

// Without a window manager nothing sets _NET_CLIENT_LIST, so this returns empty and find_windows
// finds nothing.
std::vector<::Window> client_list(Display* display) {
  std::vector<::Window> windows;
  for (unsigned long window :
       property_longs(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW)) {
    windows.push_back(window);
  }
  return windows;
}

// Fetches the whole list again on every call, so a polling loop always sees the current state.
bool listed(Display* display, ::Window window) {
  const auto windows = client_list(display);
  return std::find(windows.begin(), windows.end(), window) != windows.end();
}

// IsViewable needs the window and all of its ancestors mapped. A window that no longer exists
// makes the request fail (the error is ignored) and reads as not viewable.
bool viewable(Display* display, ::Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, window, &attributes) != 0 &&
         attributes.map_state == IsViewable;
}

// Builds an EWMH client message about `window` and sends it to the root with the substructure
// masks, which is where the window manager listens for such messages.
void send_to_root(Display* display, ::Window window, const char* message,
                  std::initializer_list<long> values) {
  // Value-initialised, so any slots of data.l that `values` does not fill stay zero.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, message, False);
  event.xclient.format = 32;
  int i = 0;
  for (long value : values) event.xclient.data.l[i++] = value;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  // Flushed but no reply is awaited; callers have to poll for the effect.
  XFlush(display);
}

// Reads the display number Xvfb writes to its -displayfd, at most `limit`.
std::optional<std::string> read_display_number(int fd, std::chrono::milliseconds limit) {
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd waiting{fd, POLLIN, 0};
    // Waits at most 50 ms at a time so the deadline is checked again; a timeout or an interrupted
    // poll just loops.
    if (poll(&waiting, 1, 50) <= 0) continue;
    char c = 0;
    // End of file (Xvfb exited or closed its end) or a read error gives up at once instead of
    // waiting for the deadline.
    if (read(fd, &c, 1) != 1) return std::nullopt;
    // Xvfb ends the number with a newline: "1\n" yields "1", which launch turns into ":1". A bare
    // newline counts as failure.
    if (c == '\n') return number.empty() ? std::nullopt : std::optional(number);
    number += c;
  }
  return std::nullopt;
}

// openbox announces itself (_NET_SUPPORTING_WM_CHECK) before it handles map requests
// reliably: under load, a window mapped in that stretch of its start-up was seen never to
// appear. Ready means that a probe window, mapped again every 100 ms, is managed (in the
// client list) and viewable; the probe is then destroyed and gone from the client list,
// so tests see only their own windows.
bool window_manager_ready(Display* display, std::chrono::milliseconds limit) {
  // One deadline covers both the announcement wait and the probe wait; the final 5 s wait for the
  // probe to leave the list comes on top of it.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const bool announced = eventually(limit, [&] {
    return !property_longs(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK",
                           XA_WINDOW)
                .empty();
  });
  if (!announced) return false;
  // The 16x16 probe is not mapped here; the first failed check inside the loop maps it.
  const ::Window probe =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 16, 16, 0, 0, 0);
  XStoreName(display, probe, PROBE_TITLE);
  // Whatever is left of `limit` after the announcement; it may already be zero or negative.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // Each failed check maps the probe again, syncs so the request has reached the server, and
  // sleeps 90 ms; together with the round trips, that gives roughly the 100 ms period.
  const bool managed = eventually(left, [&] {
    if (listed(display, probe) && viewable(display, probe)) return true;
    XMapWindow(display, probe);
    XSync(display, False);
    std::this_thread::sleep_for(90ms);
    return false;
  });
  // The sync makes sure the server has handled the destroy before the client list is polled.
  XDestroyWindow(display, probe);
  XSync(display, False);
  // If the probe stays listed for 5 s, readiness fails, so tests never start with a stray probe in
  // the client list.
  return managed && eventually(5s, [&] { return !listed(display, probe); });
}

}  // namespace

std::string missing_prerequisites() { return missing_programs({"Xvfb", "openbox"}); }

std::unique_ptr<XServer> XServer::start(const XServerOptions& options, std::string& why_not) {
  // Without a window manager, only Xvfb has to exist.
  why_not = options.window_manager ? missing_prerequisites() : missing_programs({"Xvfb"});
  if (!why_not.empty()) return nullptr;
  // The default constructor is private, so std::make_unique cannot reach it and `new` is used
  // here.
  std::unique_ptr<XServer> server(new XServer());
  why_not = server->launch(options);
  // Dropping the server here runs its destructor, which stops whatever `launch` had already
  // started and restores DISPLAY.
  if (!why_not.empty()) return nullptr;
  return server;
}

XServer::XServer(int width, int height) {
  const std::string why_not = launch({.width = width, .height = height, .window_manager = true});
  if (!why_not.empty()) abort_rig(why_not);
}

std::string XServer::launch(const XServerOptions& options) {
  // Xvfb writes to the write end; this process reads the display number from the read end.
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const std::string screen =
      std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
  // -displayfd makes Xvfb pick a free display number itself and report it; keep_fd keeps the
  // pipe's write end open in the child for that. -nolisten tcp keeps the server off the network.
  xvfb_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", screen,
                                         "-nolisten", "tcp"},
                ChildOptions{.keep_fd = fds[1]});
  // The parent's copy of the write end has to be closed, or a read would never see end of file
  // when Xvfb dies and would only stop at the deadline.
  close(fds[1]);
  const auto number = read_display_number(fds[0], START_LIMIT);
  close(fds[0]);
  if (!number) return "Xvfb did not report its display within 20 s";
  name_ = ":" + *number;

  // Xlib's error handler is process-wide, so it also applies to any connection that tests open
  // themselves.
  XSetErrorHandler(ignore_x_errors);
  display_ = XOpenDisplay(name_.c_str());
  if (display_ == nullptr) return "cannot connect to " + name_;

  // The earlier DISPLAY is kept for the destructor. `display_exported_` is set only after setenv,
  // so a launch that fails before this point leaves the environment untouched.
  if (const char* previous = std::getenv("DISPLAY")) previous_display_ = previous;
  setenv("DISPLAY", name_.c_str(), 1);
  display_exported_ = true;

  if (options.window_manager) {
    // openbox also gets DISPLAY explicitly in its own environment.
    window_manager_.emplace(std::vector<std::string>{"openbox"},
                            ChildOptions{.env = {"DISPLAY=" + name_}});
    // On this failure Xvfb and openbox keep running until the destructor stops them.
    if (!window_manager_ready(display_, START_LIMIT)) {
      return "openbox did not manage windows on " + name_ + " within 20 s";
    }
  }
  return "";
}

// Xvfb is stopped last because openbox and the rig's own connection both depend on its display.
XServer::~XServer() {
  if (window_manager_) window_manager_->stop(2s);
  if (display_ != nullptr) XCloseDisplay(display_);
  if (xvfb_) xvfb_->stop(2s);
  if (display_exported_) {
    if (previous_display_) {
      setenv("DISPLAY", previous_display_->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }
}

// Titles must match exactly byte for byte; the result follows the window manager's client-list
// order.
std::vector<::Window> XServer::find_windows(const std::string& title) const {
  std::vector<::Window> found;
  for (::Window window : client_list(display_)) {
    if (window_title(display_, window) == title) found.push_back(window);
  }
  return found;
}

// Adds the root's direct children whose title matches, which covers windows that are not yet
// managed. The `found` check keeps a window that is in both lists from appearing twice, and
// client-list matches come first.
std::vector<::Window> XServer::find_any_windows(const std::string& title) const {
  std::vector<::Window> found = find_windows(title);
  ::Window root = None;
  ::Window parent = None;
  ::Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) != 0 &&
      children != nullptr) {
    for (unsigned int i = 0; i < count; ++i) {
      if (std::find(found.begin(), found.end(), children[i]) == found.end() &&
          window_title(display_, children[i]) == title) {
        found.push_back(children[i]);
      }
    }
    // Xlib allocates the list of children, and it has to be released with XFree.
    XFree(children);
  }
  return found;
}

pid_t XServer::window_pid(::Window window) const {
  const auto pid = property_longs(display_, window, "_NET_WM_PID", XA_CARDINAL);
  // Only the first value is used; a missing property gives 0.
  return pid.empty() ? 0 : static_cast<pid_t>(pid.front());
}

bool XServer::is_viewable(::Window window) const { return viewable(display_, window); }

// WM_STATE has the type WM_STATE. Its first value is the state and its second the icon window,
// hence the length of 2; a missing or empty property reads as not iconic.
bool XServer::is_iconic(::Window window) const {
  const Atom wm_state = XInternAtom(display_, "WM_STATE", False);
  Atom actual_type;
  int format;
  unsigned long count;
  unsigned long remaining;
  unsigned char* data = nullptr;
  bool iconic = false;
  if (XGetWindowProperty(display_, window, wm_state, 0, 2, False, wm_state, &actual_type, &format,
                         &count, &remaining, &data) == Success &&
      data != nullptr && format == 32 && count > 0) {
    iconic = reinterpret_cast<const unsigned long*>(data)[0] == IconicState;
  }
  if (data != nullptr) XFree(data);
  return iconic;
}

// The width and height come from the window's attributes. The position is the window's own origin
// translated to root coordinates, so a frame the window manager draws around it is not included.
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
  // Atoms whose name cannot be fetched are left out of the result.
  for (unsigned long atom : property_longs(display_, window, property, XA_ATOM)) {
    if (char* name = XGetAtomName(display_, atom)) {
      names.emplace_back(name);
      XFree(name);
    }
  }
  return names;
}

bool XServer::has_state(::Window window, const char* state) const {
  const auto states = atoms(window, "_NET_WM_STATE");
  // Compares against atom names, e.g. "_NET_WM_STATE_FULLSCREEN".
  return std::find(states.begin(), states.end(), state) != states.end();
}

std::optional<std::pair<unsigned long, unsigned long>> XServer::icon_size(::Window window) const {
  // _NET_WM_ICON holds width, height and then width*height pixels for each image, so the first two
  // values are the first image's size; fewer than two values means no icon.
  std::vector<unsigned long> icon = property_longs(display_, window, "_NET_WM_ICON", XA_CARDINAL);
  if (icon.size() < 2) return std::nullopt;
  return std::pair{icon[0], icon[1]};
}

::Window XServer::active_window() const {
  const auto active =
      property_longs(display_, DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  // 0 when the property is missing or empty.
  return active.empty() ? 0 : active.front();
}

::Window XServer::topmost_window() const {
  const auto stacking =
      property_longs(display_, DefaultRootWindow(display_), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
  // _NET_CLIENT_LIST_STACKING runs from bottom to top, so the last entry is the topmost window.
  return stacking.empty() ? 0 : stacking.back();
}

void XServer::request_maximize(::Window window) const {
  constexpr long ADD = 1;
  constexpr long FROM_PAGER = 2;
  // data.l holds the action (1 = add), the two states changed together, and the source indication
  // (2 = pager).
  send_to_root(
      display_, window, "_NET_WM_STATE",
      {ADD, static_cast<long>(XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
       static_cast<long>(XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_HORZ", False)),
       FROM_PAGER});
}

void XServer::request_fullscreen(::Window window, bool on) const {
  constexpr long REMOVE = 0;
  constexpr long ADD = 1;
  constexpr long FROM_PAGER = 2;
  // The second property is 0 (none), so only the fullscreen state changes; `on` chooses between
  // add (1) and remove (0).
  send_to_root(
      display_, window, "_NET_WM_STATE",
      {on ? ADD : REMOVE,
       static_cast<long>(XInternAtom(display_, "_NET_WM_STATE_FULLSCREEN", False)), 0, FROM_PAGER});
}

void XServer::request_activate(::Window window) const {
  constexpr long FROM_PAGER = 2;
  // data.l holds the source (pager), the timestamp, and 0 as the requester's currently active
  // window.
  send_to_root(display_, window, "_NET_ACTIVE_WINDOW", {FROM_PAGER, CurrentTime, 0});
}

void XServer::request_close(::Window window) const {
  constexpr long FROM_PAGER = 2;
  // For _NET_CLOSE_WINDOW the timestamp comes first and the source second.
  send_to_root(display_, window, "_NET_CLOSE_WINDOW", {CurrentTime, FROM_PAGER});
}

void XServer::request_iconify(::Window window) const {
  // ICCCM iconify: Xlib sends WM_CHANGE_STATE to the root instead of a pager message; the request
  // is flushed without waiting.
  XIconifyWindow(display_, window, DefaultScreen(display_));
  XFlush(display_);
}

// The same remap loop as the probe, made static so that it works for windows created on any
// connection.
bool XServer::map_until_viewable(Display* display, ::Window window,
                                 std::chrono::milliseconds limit) {
  return eventually(limit, [&] {
    if (viewable(display, window)) return true;
    XMapWindow(display, window);
    XSync(display, False);
    std::this_thread::sleep_for(90ms);
    return false;
  });
}

bool XServer::press_key(const std::string& keysym) const {
  // Runs with DISPLAY set to this server, so the keys go to this display and no other.
  Child xdotool({"xdotool", "key", "--clearmodifiers", keysym}, {.env = {"DISPLAY=" + name_}});
  // Only an exit code of exactly 0 counts; a timeout yields nullopt and therefore false.
  return xdotool.wait_exit(10s) == std::optional<int>(0);
}

std::vector<std::uint32_t> XServer::capture(const Rect& rect) const {
  std::vector<std::uint32_t> pixels;
  // Copies the area from the root window. A rect that reaches outside the screen makes the request
  // fail (the error is ignored), so it returns null and the result is an empty vector.
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), rect.x, rect.y,
                            static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  // The count is computed in size_t so a large rect cannot overflow int.
  pixels.reserve(static_cast<std::size_t>(rect.width) * rect.height);
  for (int y = 0; y < rect.height; ++y) {
    for (int x = 0; x < rect.width; ++x) {
      // On the 24-bit screen `launch` requests, the low 24 bits carry red, green and blue (pure
      // red reads 0xff0000); the mask drops anything above them.
      pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffff));
    }
  }
  XDestroyImage(image);
  return pixels;
}

}  // namespace nuvra::x_rig
