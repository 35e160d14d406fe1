// The thickness of the frame the window manager will put around a window that is not
// mapped yet, so that a hidden window can report its outer size.
#pragma once

#include <gdk/gdk.h>

#include <optional>

namespace nuvra::webview {

// Device pixels.
struct FrameExtents {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

// Asks the window manager for `window`'s frame (EWMH _NET_REQUEST_FRAME_EXTENTS) and
// waits at most about 100 ms for the answer. Nothing when the window is not an X11
// window or no window manager answers.
std::optional<FrameExtents> request_frame_extents(GdkWindow* window);

}  // namespace nuvra::webview
