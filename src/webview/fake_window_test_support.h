// A scripted window for tests that need one: every query answers what the test set (or
// fails), and every change is recorded in order.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "webview/window.h"

namespace nuvra::webview::testing {

class FakeWindow final : public Window {
 public:
  explicit FakeWindow(std::string label = "main") : name(std::move(label)) {}

  std::string name;
  Result<std::optional<Monitor>> monitor = std::optional<Monitor>(Monitor{{1920, 1040}, 1.0});
  Result<PhysicalSize> outer = PhysicalSize{1296, 759};
  Result<PhysicalSize> inner = PhysicalSize{1280, 720};
  Result<double> scale = 1.0;
  Result<bool> maximized = false;
  bool fullscreen = false;
  // Whether set_size changes what inner_size answers afterwards, as a real window does.
  bool resizes = true;
  // When true every change fails (and is still recorded), which the hooks must shrug off.
  bool refuse_changes = false;
  // What start_dragging answers; a failure starts nothing and is not recorded.
  Status dragging = Ok{};

  std::vector<std::string> calls;
  std::optional<LogicalSize> size_set;
  std::optional<double> zoom_set;

  const std::string& label() const override { return name; }
  Result<std::optional<Monitor>> current_monitor() const override { return monitor; }
  Result<PhysicalSize> outer_size() const override { return outer; }
  Result<PhysicalSize> inner_size() const override { return inner; }
  Result<double> scale_factor() const override { return scale; }
  Result<bool> is_maximized() const override { return maximized; }
  Result<bool> is_fullscreen() const override { return fullscreen; }

  Status set_size(LogicalSize size) override {
    size_set = size;
    if (resizes && scale.ok()) {
      inner = PhysicalSize{static_cast<std::uint32_t>(size.width * *scale),
                           static_cast<std::uint32_t>(size.height * *scale)};
    }
    return record("set_size");
  }
  Status center() override { return record("center"); }
  Status show() override { return record("show"); }
  Status set_focus() override { return record("set_focus"); }
  Status unmaximize() override { return record("unmaximize"); }
  Status set_fullscreen(bool on) override {
    if (!refuse_changes) fullscreen = on;
    return record(on ? "set_fullscreen(true)" : "set_fullscreen(false)");
  }
  Status minimize() override { return record("minimize"); }
  Status close() override { return record("close"); }
  Status start_dragging() override {
    if (!dragging) return dragging;
    return record("start_dragging");
  }
  Status set_zoom(double zoom) override {
    zoom_set = zoom;
    return record("set_zoom");
  }

 private:
  Status record(const char* call) {
    calls.push_back(call);
    if (refuse_changes) return Error{"refused"};
    return Ok{};
  }
};

class FakeApp final : public AppHandle {
 public:
  std::map<std::string, Window*, std::less<>> windows;
  Window* get_window(std::string_view label) override {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second;
  }
};

}  // namespace nuvra::webview::testing
