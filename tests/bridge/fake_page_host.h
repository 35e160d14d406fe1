// A page host without a web view, for bridge unit tests: records the scripts the bridge
// adds and runs, keeps the registered message handler so a test can play the page, and
// has a window whose operations are recorded.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "webview/page_host.h"
#include "webview/window.h"

namespace nuvra::testing {

// A window double. The size, scale and maximized queries return fixed values, each setter appends
// its name to calls and succeeds, and start_dragging always fails.
class FakeWindow final : public webview::Window {
 public:
  explicit FakeWindow(std::string label = "main") : label_(std::move(label)) {}

  // Recorded operations in call order; set_fullscreen includes its argument in the recorded name.
  std::vector<std::string> calls;
  // Read back by is_fullscreen, so a test sees whatever set_fullscreen last set.
  bool fullscreen = false;

  const std::string& label() const override { return label_; }
  // Succeeds with an empty optional, meaning no current monitor.
  Result<std::optional<webview::Monitor>> current_monitor() const override {
    return std::optional<webview::Monitor>();
  }
  // The outer size is the inner size plus 20 by 40 physical pixels.
  Result<webview::PhysicalSize> outer_size() const override {
    return webview::PhysicalSize{1300, 760};
  }
  Result<webview::PhysicalSize> inner_size() const override {
    return webview::PhysicalSize{1280, 720};
  }
  Result<double> scale_factor() const override { return 1.5; }
  Result<bool> is_maximized() const override { return false; }
  Result<bool> is_fullscreen() const override { return fullscreen; }
  Status set_size(webview::LogicalSize) override { return record("set_size"); }
  Status center() override { return record("center"); }
  Status show() override { return record("show"); }
  Status set_focus() override { return record("set_focus"); }
  Status unmaximize() override { return record("unmaximize"); }
  Status set_fullscreen(bool on) override {
    fullscreen = on;
    return record(on ? "set_fullscreen(true)" : "set_fullscreen(false)");
  }
  Status minimize() override { return record("minimize"); }
  Status close() override { return record("close"); }
  // Always returns an error and records nothing in calls.
  Status start_dragging() override { return Error{"no pointer button is pressed"}; }
  Status set_zoom(double) override { return record("set_zoom"); }

 private:
  Status record(std::string call) {
    calls.push_back(std::move(call));
    return Ok{};
  }
  std::string label_;
};

// A page host double. Scripts added for document start and scripts evaluated are kept in order,
// and handlers are stored by name so a test can call one with a JSON string as the page would.
// window() always returns the one FakeWindow member.
class FakePageHost final : public webview::PageHost {
 public:
  std::vector<std::string> start_scripts;
  std::vector<std::string> evaluated;
  // A test plays the page by calling handlers.at(name) with the message text.
  std::map<std::string, std::function<void(const std::string&)>> handlers;
  // Returned by current_uri; a test can change it to act as a page of another origin.
  std::string uri = "nuvra://app/";
  FakeWindow main_window;

  void add_document_start_script(std::string source) override {
    start_scripts.push_back(std::move(source));
  }
  Status add_message_handler(std::string name,
                             std::function<void(const std::string& json)> handler) override {
    // A second registration under a taken name is refused, and the first handler stays in place.
    if (handlers.contains(name)) return Error{"taken"};
    handlers.emplace(std::move(name), std::move(handler));
    return Ok{};
  }
  void evaluate_javascript(std::string source) override { evaluated.push_back(std::move(source)); }
  std::string current_uri() const override { return uri; }
  webview::Window& window() override { return main_window; }
};

}  // namespace nuvra::testing
