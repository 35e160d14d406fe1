/*
 * Lists top-level X11 windows with their process id, title, owner flag and visibility, and brings
 * one forward by mapping or raising it and asking the window manager to activate it. One display
 * connection, opened by open_window_desktop, is owned by X11Desktop and closed in its destructor;
 * the atoms it needs are looked up once in the constructor. Every public call installs an error
 * handler that ignores X errors for its duration, so windows that vanish mid-call are skipped
 * rather than fatal.
 */
#include "platform/instance_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace nuvra::platform {
namespace {

// Windows may vanish between listing and reading them; Xlib's default handler would end
// the process on the resulting BadWindow.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

class ErrorHandlerScope {
 public:
  // Installs the ignoring handler and keeps the one it replaced, which the destructor puts back.
  ErrorHandlerScope() : previous_(XSetErrorHandler(ignore_x_error)) {}
  ~ErrorHandlerScope() { XSetErrorHandler(previous_); }
  ErrorHandlerScope(const ErrorHandlerScope&) = delete;
  ErrorHandlerScope& operator=(const ErrorHandlerScope&) = delete;

 private:
  XErrorHandler previous_;
};

// One property as an array of `format`-sized items; empty when absent or of another type.
template <typename Item>
std::vector<Item> read_property(Display* display, Window window, Atom property, Atom type) {
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  std::vector<Item> items;
  // The length is counted in 32-bit units, so up to 65536 of them are fetched, starting at offset
  // zero without deleting the property.
  if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, type, &actual_type,
                         &actual_format, &count, &remaining, &data) == Success &&
      data != nullptr) {
    // A property of another type still returns data that must be freed, but no items are taken
    // from it.
    if (actual_type == type) {
      // Xlib returns 32-bit items as longs and 8-bit items as chars.
      const auto* first = reinterpret_cast<const Item*>(data);
      items.assign(first, first + count);
    }
    XFree(data);
  }
  return items;
}

class X11Desktop final : public WindowDesktop {
 public:
  explicit X11Desktop(Display* display)
      : display_(display),
        root_(DefaultRootWindow(display)),
        client_list_(XInternAtom(display, "_NET_CLIENT_LIST", False)),
        wm_pid_(XInternAtom(display, "_NET_WM_PID", False)),
        wm_name_(XInternAtom(display, "_NET_WM_NAME", False)),
        utf8_string_(XInternAtom(display, "UTF8_STRING", False)),
        wm_state_(XInternAtom(display, "WM_STATE", False)),
        active_window_(XInternAtom(display, "_NET_ACTIVE_WINDOW", False)) {}
  ~X11Desktop() override { XCloseDisplay(display_); }
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  std::vector<TopLevelWindow> list_windows() override {
    const ErrorHandlerScope errors;
    std::vector<TopLevelWindow> found;
    for (const Window window : candidates()) {
      XWindowAttributes attributes{};
      // Zero means the window could not be queried, for example because it was destroyed after
      // listing; it is skipped.
      if (XGetWindowAttributes(display_, window, &attributes) == 0) continue;
      TopLevelWindow entry;
      entry.id = window;
      const auto pid = read_property<long>(display_, window, wm_pid_, XA_CARDINAL);
      // Only the first value of _NET_WM_PID is used; windows without it keep the default pid.
      if (!pid.empty()) entry.pid = static_cast<std::uint32_t>(pid.front());
      Window owner = None;
      // The flag is set when WM_TRANSIENT_FOR is present; the owner window itself is not kept.
      entry.has_owner = XGetTransientForHint(display_, window, &owner) != 0;
      entry.title = title_of(window);
      const auto state = read_property<long>(display_, window, wm_state_, wm_state_);
      // Iconic is checked first, because an iconified window is not viewable. A window that is
      // neither iconic nor viewable keeps the default visibility.
      if (!state.empty() && state.front() == IconicState) {
        entry.visibility = WindowVisibility::minimized;
      } else if (attributes.map_state == IsViewable) {
        entry.visibility = WindowVisibility::visible;
      }
      found.push_back(std::move(entry));
    }
    return found;
  }

  // Restoring is the same request as showing: XMapRaised de-iconifies as well.
  void restore_and_raise(std::uint64_t window) override { show_and_raise(window); }

  void show_and_raise(std::uint64_t window) override {
    const ErrorHandlerScope errors;
    // Mapping an iconic window de-iconifies it (ICCCM); an unmapped one is shown.
    XMapRaised(display_, window);
    activate(window);
  }

  void raise(std::uint64_t window) override {
    const ErrorHandlerScope errors;
    XRaiseWindow(display_, window);
    activate(window);
  }

 private:
  // The window manager's client list first (managed windows sit inside frames), then the
  // root's own children (windows never shown yet, or no window manager at all).
  std::vector<Window> candidates() {
    std::vector<Window> windows;
    // _NET_CLIENT_LIST holds 32-bit window ids, which Xlib delivers as longs.
    for (const long window : read_property<long>(display_, root_, client_list_, XA_WINDOW)) {
      windows.push_back(static_cast<Window>(window));
    }
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, root_, &root, &parent, &children, &count) != 0 &&
        children != nullptr) {
      for (unsigned int i = 0; i < count; ++i) {
        // A linear search keeps each window once, in the order first seen.
        if (std::find(windows.begin(), windows.end(), children[i]) == windows.end()) {
          windows.push_back(children[i]);
        }
      }
      XFree(children);
    }
    return windows;
  }

  std::string title_of(Window window) {
    const auto name = read_property<char>(display_, window, wm_name_, utf8_string_);
    if (!name.empty()) return std::string(name.begin(), name.end());
    // Falls back to the legacy WM_NAME string; the title is empty when neither property is set.
    const auto legacy = read_property<char>(display_, window, XA_WM_NAME, XA_STRING);
    return std::string(legacy.begin(), legacy.end());
  }

  // Asks the window manager to activate the window, as a pager would (so focus-stealing
  // prevention lets it through).
  void activate(std::uint64_t window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = active_window_;
    event.xclient.format = 32;
    // In _NET_ACTIVE_WINDOW, source 2 marks the request as coming from a pager, and the second
    // slot is the request's timestamp.
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    // Sent to the root with the substructure masks so that the window manager, which selects them
    // there, receives the request.
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // XSync makes any errors from these requests arrive while the ignoring handler is still
    // installed.
    XSync(display_, False);
  }

  Display* const display_;
  const Window root_;
  const Atom client_list_;
  const Atom wm_pid_;
  const Atom wm_name_;
  const Atom utf8_string_;
  const Atom wm_state_;
  const Atom active_window_;
};

}  // namespace

std::unique_ptr<WindowDesktop> open_window_desktop() {
  // Uses the DISPLAY environment variable; without a reachable X server there is no desktop.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  return std::make_unique<X11Desktop>(display);
}

}  // namespace nuvra::platform
