// The window operations of the web-view application, as the host's hooks and the page's
// window functions use them. Portable: the GTK backend implements them in linux/, and the
// hooks' tests drive a fake.
//
// Every call happens on the event-loop thread. Sizes read from a window are physical
// pixels; sizes given to set_size are logical pixels (physical = logical × scale).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace nuvra::webview {

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

// The monitor a window is on: the part of it that windows may use (without panels and
// task bars) and its scale factor.
struct Monitor {
  PhysicalSize work_area;
  double scale_factor = 1.0;
};

// What the window-event hook receives. Only kinds the backend really observes exist.
struct WindowEvent {
  enum class Kind { resized, moved, focus_changed };
  Kind kind;
  PhysicalSize size;     // resized: the new inner size
  bool focused = false;  // focus_changed: whether the window now has the keyboard focus
};

// One top-level window together with its one web view (same label). Queries may fail;
// the text says why. Operations that change something report failures the same way, and
// the host's hooks drop them.
class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  // Empty when the window is on no monitor.
  virtual Result<std::optional<Monitor>> current_monitor() const = 0;
  virtual Result<PhysicalSize> outer_size() const = 0;
  virtual Result<PhysicalSize> inner_size() const = 0;
  virtual Result<double> scale_factor() const = 0;
  virtual Result<bool> is_maximized() const = 0;
  virtual Result<bool> is_fullscreen() const = 0;

  // Sets the inner (client-area) size.
  virtual Status set_size(LogicalSize size) = 0;
  virtual Status center() = 0;
  virtual Status show() = 0;
  virtual Status set_focus() = 0;
  virtual Status unmaximize() = 0;
  virtual Status set_fullscreen(bool fullscreen) = 0;
  virtual Status minimize() = 0;
  // Asks the window to close, as the close button does; the last window closing ends the
  // event loop.
  virtual Status close() = 0;
  // Starts moving the window with the pointer, as a press on the title bar does.
  virtual Status start_dragging() = 0;
  // The zoom factor of the web view's page (1.0 = 100 %).
  virtual Status set_zoom(double zoom) = 0;
};

// The running application as the hooks see it.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // The web-view window with this label, or nullptr.
  virtual Window* get_window(std::string_view label) = 0;
};

}  // namespace nuvra::webview
