// Plain X11 top-level windows that look like an application's, for the guard's tests.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <string>

namespace nuvra::testing {

// Creates a 200x100 top-level window at (10,10). It carries _NET_WM_PID as a 32-bit CARDINAL and
// _NET_WM_NAME as UTF-8, is optionally transient for owner, and is mapped only when asked. XSync
// makes all of this visible to other connections before returning.
inline Window make_test_window(Display* display, std::uint32_t pid, const std::string& title,
                               bool mapped, Window owner = None) {
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 200, 100, 0, 0, 0);
  // Xlib takes format-32 property data as an array of long, so the pid is widened to long first.
  const long pid_value = pid;
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid_value), 1);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
  if (owner != None) XSetTransientForHint(display, window, owner);
  if (mapped) XMapWindow(display, window);
  XSync(display, False);
  return window;
}

// A failed attribute query counts as not viewable. IsViewable also requires every ancestor to be
// mapped.
inline bool is_viewable(Display* display, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, window, &attributes) != 0 &&
         attributes.map_state == IsViewable;
}

}  // namespace nuvra::testing
