/*
 * Checks run_window_command row by row: each row gives a window label, command and arguments, then
 * the expected success flag, value or error text, and the calls the fake window must have
 * recorded.
 */
#include "webview/page_api_window.h"

#include <gtest/gtest.h>

#include "webview/fake_page_host_test_support.h"

namespace nuvra::webview {
namespace {

using nlohmann::json;
using testing::FakeWindow;

// Every grant targets main only; window:title is granted though no branch handles it, giving the
// not available case.
Capability main_capability() {
  Capability capability{"default", {}};
  for (const char* command :
       {"window:is_fullscreen", "window:set_fullscreen", "window:minimize", "window:close",
        "window:start_dragging", "window:inner_size", "window:scale_factor", "window:title"}) {
    capability.permissions.push_back({command, WindowPattern::exact("main")});
  }
  return capability;
}

TEST(WindowCommands, ByTable) {
  struct Row {
    std::string label;
    std::string command;
    json args;
    bool ok;
    json expected;
    std::vector<std::string> calls;
  };
  // The last row's label other is not matched by the exact pattern for main, so even a granted
  // command is refused.
  const Row rows[] = {
      {"main", "set_fullscreen", {{"fullscreen", true}}, true, nullptr, {"set_fullscreen(true)"}},
      {"main", "set_fullscreen", {{"fullscreen", false}}, true, nullptr, {"set_fullscreen(false)"}},
      {"main",
       "set_fullscreen",
       json::object(),
       false,
       "invalid args `fullscreen` for command `set_fullscreen`: expected a boolean",
       {}},
      {"main",
       "set_fullscreen",
       {{"fullscreen", "yes"}},
       false,
       "invalid args `fullscreen` for command `set_fullscreen`: expected a boolean",
       {}},
      {"main", "is_fullscreen", json::object(), true, false, {}},
      {"main", "inner_size", json::object(), true, {{"width", 1280}, {"height", 720}}, {}},
      {"main", "scale_factor", json::object(), true, 1.5, {}},
      {"main", "minimize", json::object(), true, nullptr, {"minimize"}},
      {"main", "close", json::object(), true, nullptr, {"close"}},
      {"main", "start_dragging", json::object(), false, "no pointer button is pressed", {}},
      {"main",
       "set_size",
       {{"size", {{"width", 10}}}},
       false,
       "window:set_size not allowed on window main",
       {}},
      {"main",
       "set_title",
       {{"title", "x"}},
       false,
       "window:set_title not allowed on window main",
       {}},
      {"main", "hide", json::object(), false, "window:hide not allowed on window main", {}},
      {"main",
       "is_maximized",
       json::object(),
       false,
       "window:is_maximized not allowed on window main",
       {}},
      {"main", "title", json::object(), false, "window:title is not available in this host", {}},
      {"other",
       "minimize",
       json::object(),
       false,
       "window:minimize not allowed on window other",
       {}},
  };
  for (const Row& row : rows) {
    FakeWindow window(row.label);
    // Makes scale_factor answer 1.5 and start_dragging fail with this text, which its row expects
    // passed through unchanged.
    window.scale = 1.5;
    window.dragging = Error{"no pointer button is pressed"};
    const auto result = run_window_command(window, main_capability(), row.command, row.args);
    ASSERT_EQ(result.ok(), row.ok) << row.command;
    // Actions answer null, so nullptr is their expected value; failures compare as their error
    // text.
    EXPECT_EQ(result.ok() ? result.value() : json(result.error()), row.expected) << row.command;
    // An empty call list on refused rows shows the window was never touched.
    EXPECT_EQ(window.calls, row.calls) << row.command;
  }
}

}  // namespace
}  // namespace nuvra::webview
