/*
 * Tests the setup and window-event hooks against a fake application and window that record the
 * names of the calls made on them, in order. With the fake's default state, setup fits to 1600×900
 * and zooms to 1.25. Other tests break single reads or refuse changes and check which calls still
 * happen, and resize tests check the maximise-to-full-screen swap and the zoom updates.
 */
#include "main/window_hooks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "webview/fake_window_test_support.h"

namespace nuvra::main {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using webview::PhysicalSize;
using webview::WindowEvent;
using webview::testing::FakeApp;
using webview::testing::FakeWindow;

// Registers the fake window under "main", the label setup looks for.
class SetupTest : public ::testing::Test {
 protected:
  SetupTest() { app.windows["main"] = &window; }
  FakeWindow window;
  FakeApp app;
};

// The zoom of 1.25 is 1600/1280, which shows the zoom comes from the inner size reread after the
// fit.
TEST_F(SetupTest, FitsCentresZoomsThenShowsAndFocuses) {
  setup_main_window(app);
  EXPECT_THAT(window.calls, ElementsAre("set_size", "center", "set_zoom", "show", "set_focus"));
  EXPECT_EQ(window.size_set, (webview::LogicalSize{1600, 900}));
  EXPECT_EQ(window.zoom_set, 1.25);
}

// The fit is 1280×720 logical; the zoom uses the physical 1600×900 at scale 1.25, which gives 1.0.
TEST_F(SetupTest, ScaledMonitorZoomsFromThePhysicalSize) {
  window.monitor = std::optional<webview::Monitor>(webview::Monitor{{1920, 1032}, 1.25});
  window.outer = PhysicalSize{1620, 949};
  window.inner = PhysicalSize{1600, 900};
  window.scale = 1.25;
  setup_main_window(app);
  EXPECT_EQ(window.size_set, (webview::LogicalSize{1280, 720}));
  EXPECT_EQ(window.zoom_set, 1.0);
}

// One way to break a read, and whether the zoom still happens afterwards.
struct FailedRead {
  const char* name;
  void (*break_it)(FakeWindow&);
  bool zooms;
};

class SetupFailedReadTest : public SetupTest, public ::testing::WithParamInterface<FailedRead> {};

// Any failed read skips the fit. The zoom survives only if the later inner-size read works, and
// then it uses the unchanged 1280×720.
TEST_P(SetupFailedReadTest, SkipsTheFitButStillShowsAndFocuses) {
  GetParam().break_it(window);
  setup_main_window(app);
  if (GetParam().zooms) {
    EXPECT_THAT(window.calls, ElementsAre("set_zoom", "show", "set_focus"));
    EXPECT_EQ(window.zoom_set, 1.0);  // the configured 1280×720
  } else {
    EXPECT_THAT(window.calls, ElementsAre("show", "set_focus"));
  }
  EXPECT_FALSE(window.size_set.has_value());
}

// inner_fails is the only row without a zoom, because the same failing read also feeds the zoom.
INSTANTIATE_TEST_SUITE_P(
    Table, SetupFailedReadTest,
    ::testing::Values(
        FailedRead{"monitor_fails", [](FakeWindow& w) { w.monitor = Error{"no"}; }, true},
        FailedRead{"no_monitor",
                   [](FakeWindow& w) { w.monitor = std::optional<webview::Monitor>{}; }, true},
        FailedRead{"outer_fails", [](FakeWindow& w) { w.outer = Error{"no"}; }, true},
        FailedRead{"inner_fails", [](FakeWindow& w) { w.inner = Error{"no"}; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// With the scale unreadable, the fit still happens but the zoom is skipped.
TEST_F(SetupTest, FailedScaleReadFitsWithoutZoom) {
  window.scale = Error{"no"};
  setup_main_window(app);
  EXPECT_THAT(window.calls, ElementsAre("set_size", "center", "show", "set_focus"));
}

// Even with every change refused and no resize taking effect, all five calls still happen in
// order, because setup ignores their results.
TEST_F(SetupTest, RefusedChangesDoNotStopTheLaterSteps) {
  window.refuse_changes = true;
  window.resizes = false;
  setup_main_window(app);
  EXPECT_THAT(window.calls, ElementsAre("set_size", "center", "set_zoom", "show", "set_focus"));
}

// With no window labelled "main", setup must not touch any other window.
TEST(SetupWithoutMainTest, TouchesNoWindow) {
  FakeWindow other;
  other.name = "other";
  FakeApp app;
  app.windows["other"] = &other;
  setup_main_window(app);
  EXPECT_THAT(other.calls, IsEmpty());
}

// Sends events through window_event_hook, so forwarding to handle_window_event is covered too.
class ResizeTest : public SetupTest {
 protected:
  void resize(PhysicalSize size) {
    window_event_hook(app, window, WindowEvent{WindowEvent::Kind::resized, size});
  }
};

// The maximised path returns before any zoom.
TEST_F(ResizeTest, MaximisedBecomesFullScreenWithoutZoom) {
  window.maximized = true;
  resize({1920, 1080});
  EXPECT_THAT(window.calls, ElementsAre("unmaximize", "set_fullscreen(true)"));
}

TEST_F(ResizeTest, NormalResizeZoomsFromTheEventSize) {
  resize({2560, 1440});
  EXPECT_THAT(window.calls, ElementsAre("set_zoom"));
  EXPECT_EQ(window.zoom_set, 2.0);
}

// A failed maximised query is treated as not maximised.
TEST_F(ResizeTest, FailedMaximisedQueryCountsAsNotMaximised) {
  window.maximized = Error{"no"};
  resize({1600, 900});
  EXPECT_THAT(window.calls, ElementsAre("set_zoom"));
  EXPECT_EQ(window.zoom_set, 1.25);
}

// A 0×0 size gives no zoom, so the window keeps its previous one.
TEST_F(ResizeTest, MinimisedWindowKeepsItsZoom) {
  resize({0, 0});
  EXPECT_THAT(window.calls, IsEmpty());
}

// Covers both reasons for skipping: an unreadable scale, then an application that no longer
// returns the window.
TEST_F(ResizeTest, NoZoomWithoutScaleOrWebviewWindow) {
  window.scale = Error{"no"};
  resize({1600, 900});
  EXPECT_THAT(window.calls, IsEmpty());

  window.scale = 1.0;
  app.windows.clear();
  resize({1600, 900});
  EXPECT_THAT(window.calls, IsEmpty());
}

// The event kind is checked before the maximised state, so non-resize events do nothing even for a
// maximised window.
TEST_F(ResizeTest, OtherEventsAreIgnoredEvenWhenMaximised) {
  window.maximized = true;
  handle_window_event(app, window, WindowEvent{WindowEvent::Kind::moved});
  handle_window_event(app, window, WindowEvent{WindowEvent::Kind::focus_changed, {}, true});
  EXPECT_THAT(window.calls, IsEmpty());
}

}  // namespace
}  // namespace nuvra::main
