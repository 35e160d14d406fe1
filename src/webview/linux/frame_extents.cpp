/*
 * Finds the EWMH frame extents of an X11 window. A single property read comes first. If the window
 * manager has not set the property yet, a request is sent and the property is polled until it
 * appears or the attempts run out. read_extents accepts the property only when it arrives as
 * exactly four 32-bit cardinals.
 */
#include "webview/linux/frame_extents.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace nuvra::webview {
namespace {

// 50 attempts with 2000 µs pauses give 100 ms of waiting in all, besides the round trips of the
// reads.
constexpr int ATTEMPTS = 50;
constexpr gulong ATTEMPT_PAUSE_US = 2000;

std::optional<FrameExtents> read_extents(Display* display, ::Window window, Atom property) {
  Atom type;
  int format;
  unsigned long count;
  unsigned long remaining;
  unsigned char* data = nullptr;
  std::optional<FrameExtents> extents;
  // Asks for at most four items of type CARDINAL. Any other format or count, such as a property of
  // another type, leaves the result empty.
  if (XGetWindowProperty(display, window, property, 0, 4, False, XA_CARDINAL, &type, &format,
                         &count, &remaining, &data) == Success &&
      data != nullptr && format == 32 && count == 4) {
    // Xlib hands format-32 property data back as an array of long, whatever the platform's long
    // size. The order is left, right, top, bottom.
    const auto* values = reinterpret_cast<const long*>(data);
    extents = FrameExtents{static_cast<int>(values[0]), static_cast<int>(values[1]),
                           static_cast<int>(values[2]), static_cast<int>(values[3])};
  }
  // Freed whenever Xlib returned data, including data rejected by the checks above.
  if (data != nullptr) XFree(data);
  return extents;
}

}  // namespace

std::optional<FrameExtents> request_frame_extents(GdkWindow* window) {
  // Non-X11 windows, such as on Wayland, and a null window get no extents.
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return std::nullopt;
  Display* display = GDK_WINDOW_XDISPLAY(window);
  const ::Window xid = GDK_WINDOW_XID(window);
  const Atom property = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  // When the property is already there, no request is sent.
  if (auto known = read_extents(display, xid, property)) return known;

  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = xid;
  request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  request.xclient.format = 32;
  // Sent to the root window with the substructure masks, as EWMH client messages to the window
  // manager are.
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XFlush(display);
  // Each read is a round trip to the server, so the window manager's answer is seen as
  // soon as it has been set.
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    if (auto extents = read_extents(display, xid, property)) return extents;
    g_usleep(ATTEMPT_PAUSE_US);
  }
  return std::nullopt;
}

}  // namespace nuvra::webview
