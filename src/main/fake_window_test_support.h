// A scripted window for the hooks' tests: every query answers what the test set (or
// fails), and every call is recorded in order.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "webview/window.h"

namespace nuvra::app::testing {

// FakeWindow answers every query with the Result held in the matching public field, so a test can
// script either a value or an error. Each changing call appends its name to `calls`, and it
// returns Error "refused" while refuse_changes is set, Ok otherwise.
class FakeWindow final : public webview::Window {
 public:
  std::string name = "main";
  // Present by default; set it to an empty optional or to an error to script a window without a
  // monitor or a failing query.
  Result<std::optional<webview::Monitor>> monitor =
      std::optional<webview::Monitor>(webview::Monitor{{1920, 1040}, 1.0});
  Result<webview::PhysicalSize> outer = webview::PhysicalSize{1296, 759};
  Result<webview::PhysicalSize> inner = webview::PhysicalSize{1280, 720};
  Result<double> scale = 1.0;
  Result<bool> maximized = false;
  // Whether set_size changes what inner_size answers afterwards, as a real window does.
  bool resizes = true;
  std::vector<std::string> calls;
  std::optional<webview::LogicalSize> size_set;
  std::optional<double> zoom_set;

  const std::string& label() const override { return name; }
  Result<std::optional<webview::Monitor>> current_monitor() const override { return monitor; }
  Result<webview::PhysicalSize> outer_size() const override { return outer; }
  Result<webview::PhysicalSize> inner_size() const override { return inner; }
  Result<double> scale_factor() const override { return scale; }
  Result<bool> is_maximized() const override { return maximized; }
  // is_fullscreen has no field behind it and always answers false.
  Result<bool> is_fullscreen() const override { return false; }

  Status set_size(webview::LogicalSize size) override {
    calls.push_back("set_size");
    size_set = size;
    // Example: set_size({800, 600}) at scale 1.5 makes inner 1200 by 900, with fractions cut off
    // by the cast; while scale holds an error, inner keeps its old value.
    if (resizes && scale.ok()) {
      inner = webview::PhysicalSize{static_cast<std::uint32_t>(size.width * *scale),
                                    static_cast<std::uint32_t>(size.height * *scale)};
    }
    // The call and the size are recorded even when refused; only the returned Status reports the
    // refusal.
    return refused();
  }
  Status center() override { return record("center"); }
  Status show() override { return record("show"); }
  Status set_focus() override { return record("set_focus"); }
  Status unmaximize() override { return record("unmaximize"); }
  Status set_fullscreen(bool on) override {
    return record(on ? "set_fullscreen(true)" : "set_fullscreen(false)");
  }
  Status minimize() override { return record("minimize"); }
  Status close() override { return record("close"); }
  Status start_dragging() override { return record("start_dragging"); }
  Status set_zoom(double zoom) override {
    // Stored before record, so the zoom is kept even when the change is refused.
    zoom_set = zoom;
    return record("set_zoom");
  }

  // When true every change fails, which the hooks must shrug off.
  bool refuse_changes = false;

 private:
  Status refused() const {
    if (refuse_changes) return Error{"refused"};
    return Ok{};
  }
  Status record(const char* call) {
    calls.push_back(call);
    return refused();
  }
};

class FakeApp final : public webview::AppHandle {
 public:
  // std::less<> lets get_window look up a string_view without building a std::string; the map does
  // not own the windows, and an unknown label gives nullptr.
  std::map<std::string, webview::Window*, std::less<>> windows;
  webview::Window* get_window(std::string_view label) override {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second;
  }
};

}  // namespace nuvra::app::testing
