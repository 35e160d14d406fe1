// The window keys of the real interface in the real program: F11 toggles full screen and
// Escape leaves it, and the page's own full-screen flag follows the window also when the
// window manager changes the state behind the page's back.
//
// The page's flag is observed through what it decides: Escape leaves full screen only
// when the page believes the window is in full screen, and F11 asks for the opposite of
// what the page believes. So a flag that did not follow a change made by the window
// manager shows as an Escape that does nothing, or an F11 that does not enter.
//
// NUVRA_E2E_PROGRAM runs these against another build of the program.
//
// (Maximising is not tried here: the real window is not user-resizable, and X window
// managers refuse to maximise such a window; tests/window drives the maximise → full
// screen path with a resizable probe.)
#include <gtest/gtest.h>

#include <thread>

#include "e2e/desktop_session.h"

namespace nuvra::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* FULLSCREEN = "_NET_WM_STATE_FULLSCREEN";
// A full-screen change goes page → host → window manager → page; generous for a loaded
// machine, still bounded.
constexpr auto CHANGE_LIMIT = 20s;

class FullscreenKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NUVRA_E2E_START_SESSION(session_);
    program_ = &session_->launch("program");
    window_ = session_->wait_for_window(program_->pid(), START_LIMIT);
    ASSERT_NE(window_, 0u) << "no window\n" << session_->error_output("program");
    ASSERT_TRUE(session_->wait_for_page(window_, START_LIMIT)) << "the page never rendered\n"
                                                               << session_->error_output("program");
    ASSERT_FALSE(in_fullscreen());
    normal_rect_ = *x().client_rect(window_);
  }

  x_rig::XServer& x() { return session_->x(); }

  bool in_fullscreen() { return x().has_state(window_, FULLSCREEN); }
  // In full screen with the client area covering the screen.
  bool covers_screen() {
    const auto rect = x().client_rect(window_);
    return in_fullscreen() && rect && rect->width == DesktopSession::SCREEN_WIDTH &&
           rect->height == DesktopSession::SCREEN_HEIGHT;
  }
  // What the window manager says of the window, for failure messages.
  std::string describe() {
    std::string text = "window state [";
    for (const std::string& atom : x().atoms(window_, "_NET_WM_STATE")) text += " " + atom;
    text += " ], client area ";
    if (const auto rect = x().client_rect(window_)) {
      text += std::to_string(rect->width) + "x" + std::to_string(rect->height);
    }
    return text;
  }

  // Out of full screen, back at the size it had before.
  bool back_to_normal() {
    const auto rect = x().client_rect(window_);
    return !in_fullscreen() && rect && rect->width == normal_rect_.width &&
           rect->height == normal_rect_.height;
  }

  // The page learns of a change made outside it through a resize event and a query that
  // travels through the bridge; a key pressed before that answer arrives would act on the
  // old flag, as a person's key could not. The pause is far longer than that round trip
  // even on a loaded machine, and a page that never learns still fails.
  static void let_the_page_catch_up() { std::this_thread::sleep_for(2s); }

  // Keys go to the focused window: make sure that is ours.
  void focus() {
    if (x().active_window() != window_) x().request_activate(window_);
    ASSERT_TRUE(rig::eventually(10s, [&] { return x().active_window() == window_; }))
        << "the window never became active";
  }

  // Every key comes after the page has caught up with the last change, as a person's would.
  void press(const char* key) {
    let_the_page_catch_up();
    ASSERT_NO_FATAL_FAILURE(focus());
    ASSERT_TRUE(x().press_key(key)) << "xdotool could not type " << key;
  }

  // The first F11 also waits for the interface to be interactive: a page that rendered
  // may still be hydrating, and a key pressed before its key handler exists is lost. So
  // F11 is pressed again when nothing happened for a while (never while a change is under
  // way: the window is checked first).
  void first_f11_enters_fullscreen() {
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    while (std::chrono::steady_clock::now() < deadline) {
      ASSERT_NO_FATAL_FAILURE(press("F11"));
      if (rig::eventually(10s, [&] { return in_fullscreen(); })) break;
    }
    ASSERT_TRUE(rig::eventually(CHANGE_LIMIT, [&] { return covers_screen(); }))
        << "F11 never put the window into full screen\n"
        << session_->error_output("program");
  }

  std::unique_ptr<DesktopSession> session_;
  rig::Child* program_ = nullptr;
  ::Window window_ = 0;
  x_rig::Rect normal_rect_;
};

TEST_F(FullscreenKeysTest, F11EntersAndEscapeLeavesFullScreen) {
  ASSERT_NO_FATAL_FAILURE(first_f11_enters_fullscreen());

  ASSERT_NO_FATAL_FAILURE(press("Escape"));
  EXPECT_TRUE(rig::eventually(CHANGE_LIMIT, [&] { return back_to_normal(); }))
      << "Escape did not leave full screen; " << describe();

  // F11 toggles both ways.
  ASSERT_NO_FATAL_FAILURE(press("F11"));
  ASSERT_TRUE(rig::eventually(CHANGE_LIMIT, [&] { return covers_screen(); }));
  ASSERT_NO_FATAL_FAILURE(press("F11"));
  EXPECT_TRUE(rig::eventually(CHANGE_LIMIT, [&] { return back_to_normal(); }))
      << "a second F11 did not leave full screen";

  // Escape outside full screen leaves the window alone.
  ASSERT_NO_FATAL_FAILURE(press("Escape"));
  EXPECT_FALSE(rig::eventually(2s, [&] { return in_fullscreen(); }));
  EXPECT_TRUE(back_to_normal()) << describe();
  EXPECT_TRUE(program_->running()) << session_->error_output("program");
}

TEST_F(FullscreenKeysTest, ThePageLearnsThatTheWindowManagerEndedFullScreen) {
  ASSERT_NO_FATAL_FAILURE(first_f11_enters_fullscreen());
  x().request_fullscreen(window_, false);
  ASSERT_TRUE(rig::eventually(CHANGE_LIMIT, [&] { return back_to_normal(); }))
      << "the window manager did not take the window out of full screen";
  // The next F11 must enter again, not ask to leave.
  ASSERT_NO_FATAL_FAILURE(press("F11"));
  EXPECT_TRUE(rig::eventually(CHANGE_LIMIT, [&] { return covers_screen(); }))
      << "F11 did not enter full screen: the page still believed it was in full screen; "
      << describe();
}

TEST_F(FullscreenKeysTest, ThePageLearnsThatTheWindowManagerStartedFullScreen) {
  ASSERT_NO_FATAL_FAILURE(first_f11_enters_fullscreen());
  ASSERT_NO_FATAL_FAILURE(press("Escape"));
  ASSERT_TRUE(rig::eventually(CHANGE_LIMIT, [&] { return back_to_normal(); }));

  // Full screen from outside the page (a window manager's key binding): the window must
  // fill the screen, and Escape then works only if the page noticed.
  x().request_fullscreen(window_, true);
  ASSERT_TRUE(rig::eventually(CHANGE_LIMIT, [&] { return covers_screen(); }))
      << "after the window manager's full screen the window does not cover the screen; "
      << describe();
  ASSERT_NO_FATAL_FAILURE(press("Escape"));
  EXPECT_TRUE(rig::eventually(CHANGE_LIMIT, [&] { return !in_fullscreen(); }))
      << "Escape did nothing: the page did not learn of the full screen; " << describe();
  EXPECT_TRUE(rig::eventually(CHANGE_LIMIT, [&] { return back_to_normal(); }))
      << "out of full screen, the window did not get its size back; " << describe();
}

}  // namespace
}  // namespace nuvra::e2e
