// The X11 window search: what the guard sees of real windows, and that it can show and
// restore them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "instance/test_windows.h"
#include "platform/instance_window.h"
#include "rig/poll.h"
#include "rig/x_server.h"

namespace nuvra::testing {
namespace {

using namespace std::chrono_literals;
using platform::WindowVisibility;

// Generous: a window manager on a machine loaded with sanitizer builds can be slow.
constexpr auto WINDOW_LIMIT = 15s;

// Takes a fresh listing on each call and returns a copy of the entry with that id, or nullopt when
// it is absent.
std::optional<platform::TopLevelWindow> listed(platform::WindowDesktop& desktop, Window id) {
  for (const auto& window : desktop.list_windows()) {
    if (window.id == id) return window;
  }
  return std::nullopt;
}

// Each test calls start itself to choose whether a window manager runs. display_ is the test's own
// connection for making windows, apart from whatever connection desktop_ uses.
class WindowDesktopTest : public ::testing::Test {
 protected:
  void start(bool with_window_manager) {
    std::string why_not;
    x_ = x_rig::XServer::start({.window_manager = with_window_manager}, why_not);
    // A skip inside a helper does not end the test, so each test checks display_ and returns.
    if (!x_) {
      NUVRA_RIG_SKIP_OR_FAIL(why_not);
    }
    display_ = XOpenDisplay(x_->display_name().c_str());
    ASSERT_NE(display_, nullptr);
    desktop_ = platform::open_window_desktop();
    ASSERT_NE(desktop_, nullptr);
  }
  void TearDown() override {
    // The desktop is released before the display connection is closed.
    desktop_.reset();
    if (display_) XCloseDisplay(display_);
  }

  std::unique_ptr<x_rig::XServer> x_;
  Display* display_ = nullptr;
  std::unique_ptr<platform::WindowDesktop> desktop_;
};

// Four windows: mapped, unmapped, transient for the mapped one, and one with another pid and a
// non-ASCII title, which checks that the title is read as UTF-8.
TEST_F(WindowDesktopTest, ReadsProcessTitleOwnerAndVisibility) {
  start(false);
  if (!display_) return;
  const Window shown = make_test_window(display_, 1234, "NUVRA", true);
  const Window hidden = make_test_window(display_, 1234, "NUVRA", false);
  const Window owned = make_test_window(display_, 1234, "NUVRA", true, shown);
  const Window other = make_test_window(display_, 99, "ação", true);

  // Only the first window is polled for; the others were synced by the same connection before this
  // point.
  ASSERT_TRUE(rig::eventually(WINDOW_LIMIT, [&] { return listed(*desktop_, shown).has_value(); }));
  const auto s = listed(*desktop_, shown);
  EXPECT_EQ(s->pid, 1234u);
  EXPECT_EQ(s->title, "NUVRA");
  EXPECT_FALSE(s->has_owner);
  EXPECT_EQ(s->visibility, WindowVisibility::visible);
  EXPECT_EQ(listed(*desktop_, hidden)->visibility, WindowVisibility::hidden);
  EXPECT_TRUE(listed(*desktop_, owned)->has_owner);
  EXPECT_EQ(listed(*desktop_, other)->title, "ação");

  // No window manager runs here, so the window becomes viewable only if show_and_raise maps it
  // itself.
  desktop_->show_and_raise(hidden);
  EXPECT_TRUE(rig::eventually(WINDOW_LIMIT, [&] { return is_viewable(display_, hidden); }));
}

TEST_F(WindowDesktopTest, RestoresAMinimisedWindowUnderAWindowManager) {
  start(true);
  if (!display_) return;
  const Window window = make_test_window(display_, 4321, "NUVRA", false);
  // Mapped again until the window manager shows it: a lost map request is the rig's
  // problem, not the desktop's.
  ASSERT_TRUE(x_rig::XServer::map_until_viewable(display_, window, 20s));
  ASSERT_TRUE(rig::eventually(WINDOW_LIMIT, [&] {
    const auto seen = listed(*desktop_, window);
    return seen && seen->visibility == WindowVisibility::visible;
  }));
  // XIconifyWindow asks the window manager to iconify the window through a message to the root
  // window; the change is seen only through the listing's polling.
  XIconifyWindow(display_, window, DefaultScreen(display_));
  XSync(display_, False);
  ASSERT_TRUE(rig::eventually(WINDOW_LIMIT, [&] {
    return listed(*desktop_, window)->visibility == WindowVisibility::minimized;
  }));
  // Runs only after the listing reported minimized, so restoring starts from a known state.
  desktop_->restore_and_raise(window);
  EXPECT_TRUE(rig::eventually(WINDOW_LIMIT, [&] {
    return listed(*desktop_, window)->visibility == WindowVisibility::visible;
  }));
}

}  // namespace
}  // namespace nuvra::testing
