// A page host without a web view, for bridge unit tests: records the scripts the bridge
// adds and runs, keeps the registered message handler so a test can play the page, and
// has a scripted window.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "webview/fake_window_test_support.h"
#include "webview/page_host.h"

namespace nuvra::webview::testing {

class FakePageHost final : public PageHost {
 public:
  std::vector<std::string> start_scripts;
  std::vector<std::string> evaluated;
  std::map<std::string, std::function<void(const std::string&)>> handlers;
  std::string uri = "nuvra://app/";
  FakeWindow main_window;

  void add_document_start_script(std::string source) override {
    start_scripts.push_back(std::move(source));
  }
  Status add_message_handler(std::string name,
                             std::function<void(const std::string& json)> handler) override {
    if (handlers.contains(name)) return Error{"taken"};
    handlers.emplace(std::move(name), std::move(handler));
    return Ok{};
  }
  // The fake's post call: fakePost("<name>").
  std::string message_post_expression(std::string_view name) const override {
    return "fakePost(\"" + std::string(name) + "\")";
  }
  void evaluate_javascript(std::string source) override { evaluated.push_back(std::move(source)); }
  std::string current_uri() const override { return uri; }
  Window& window() override { return main_window; }
};

}  // namespace nuvra::webview::testing
