// One window process per session, between real starts of the real program: a second
// start brings the running window forward and ends with status 0; a second start that
// waits takes over when the running instance dies; one that finds no window gives up.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "e2e/desktop_session.h"
// After GoogleTest: Xlib defines macros (None, Bool) that GoogleTest uses as names.
#include <X11/Xlib.h>

namespace nuvra::e2e {
namespace {

using namespace std::chrono_literals;

// A later start gives up after this long when it finds no window to bring forward;
// anything that ends sooner did not merely give up.
constexpr auto GIVE_UP_AFTER = 10s;
constexpr auto HAND_OVER_LIMIT = 9s;

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override { NUVRA_E2E_START_SESSION(session_); }

  x_rig::XServer& x() { return session_->x(); }

  // The process id the running instance published in its lock folder, 0 when none.
  pid_t published_pid() const {
    std::ifstream file(session_->runtime_folder() / "one.nuvratv.desktop.instancia.pid",
                       std::ios::binary);
    unsigned char bytes[4] = {};
    if (!file.read(reinterpret_cast<char*>(bytes), 4)) return 0;
    return static_cast<pid_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (bytes[3] << 24));
  }

  // A first instance that holds the lock but has no window: stopped right after it
  // published its id, long before GTK opens a window. Tried again if a window won the race.
  rig::Child* start_first_without_window() {
    for (int attempt = 1; attempt <= 3; ++attempt) {
      rig::Child& first = session_->launch("first");
      const bool published = rig::eventually(START_LIMIT, [&] {
        if (published_pid() != first.pid()) return false;
        kill(first.pid(), SIGSTOP);
        return true;
      });
      if (!published) return nullptr;
      // Let the server finish any request already sent before looking.
      XSync(x().display(), False);
      if (session_->windows_of(first.pid()).empty()) return &first;
      first.kill_now();
    }
    return nullptr;
  }

  // A plain window of another program, made active so the program's window is not.
  ::Window activate_another_window() {
    Display* display = x().display();
    const ::Window other =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 50, 50, 300, 200, 0, 0, 0);
    XStoreName(display, other, "another program");
    if (!x_rig::XServer::map_until_viewable(display, other, 20s)) return 0;
    x().request_activate(other);
    if (!rig::eventually(
            10s, [&] { return x().active_window() == other && x().topmost_window() == other; })) {
      return 0;
    }
    return other;
  }

  // Runs a later start to its end; its exit status and how long it ran.
  std::pair<std::optional<int>, std::chrono::milliseconds> run_second() {
    const auto started = std::chrono::steady_clock::now();
    rig::Child& second = session_->launch("second");
    const std::optional<int> status = second.wait_exit(GIVE_UP_AFTER + 20s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    second_pid_ = second.pid();
    return {status, took};
  }

  std::unique_ptr<DesktopSession> session_;
  pid_t second_pid_ = -1;
};

TEST_F(SingleInstanceTest, ASecondStartBringsTheRunningWindowForwardAndEndsWithStatusZero) {
  rig::Child& first = session_->launch("first");
  const ::Window window = session_->wait_for_window(first.pid(), START_LIMIT);
  ASSERT_NE(window, 0u) << session_->error_output("first");
  ASSERT_EQ(published_pid(), first.pid());
  const ::Window other = activate_another_window();
  ASSERT_NE(other, 0u) << "could not put another window in front";

  const auto [status, took] = run_second();
  EXPECT_EQ(status, std::optional<int>(0)) << session_->error_output("second");
  EXPECT_LT(took, HAND_OVER_LIMIT) << "the second start gave up instead of handing over";

  EXPECT_TRUE(rig::eventually(
      10s, [&] { return x().active_window() == window && x().topmost_window() == window; }))
      << "active 0x" << std::hex << x().active_window() << ", topmost 0x" << x().topmost_window()
      << ", the program's window 0x" << window;
  EXPECT_TRUE(session_->windows_of(second_pid_).empty()) << "the second start opened a window";
  EXPECT_EQ(x().find_windows(WINDOW_TITLE).size(), 1u);
  EXPECT_TRUE(first.running());
  EXPECT_EQ(published_pid(), first.pid());
}

TEST_F(SingleInstanceTest, ASecondStartRestoresAMinimisedWindow) {
  rig::Child& first = session_->launch("first");
  const ::Window window = session_->wait_for_window(first.pid(), START_LIMIT);
  ASSERT_NE(window, 0u) << session_->error_output("first");
  x().request_iconify(window);
  ASSERT_TRUE(rig::eventually(10s, [&] { return x().is_iconic(window); }));

  const auto [status, took] = run_second();
  EXPECT_EQ(status, std::optional<int>(0)) << session_->error_output("second");
  EXPECT_LT(took, HAND_OVER_LIMIT);
  EXPECT_TRUE(rig::eventually(10s, [&] {
    return !x().is_iconic(window) && x().is_viewable(window) && x().active_window() == window;
  })) << "the minimised window was not restored and activated";
}

TEST_F(SingleInstanceTest, AWaitingSecondStartTakesOverWhenTheFirstIsKilled) {
  rig::Child* first = start_first_without_window();
  ASSERT_NE(first, nullptr) << "the first instance never published its id\n"
                            << session_->error_output("first");

  rig::Child& second = session_->launch("second");
  // It waits: no window of its own, still running, the lock still the first's.
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(second.running()) << session_->error_output("second");
  ASSERT_TRUE(session_->windows_of(second.pid()).empty());
  ASSERT_EQ(published_pid(), first->pid());

  first->kill_now();
  const ::Window window = session_->wait_for_window(second.pid(), START_LIMIT);
  EXPECT_NE(window, 0u) << "the waiting start did not take over\n"
                        << session_->error_output("second");
  EXPECT_EQ(published_pid(), second.pid());
  EXPECT_TRUE(second.running());
}

TEST_F(SingleInstanceTest, ASecondStartGivesUpWhenTheRunningInstanceShowsNoWindow) {
  rig::Child* first = start_first_without_window();
  ASSERT_NE(first, nullptr) << session_->error_output("first");

  const auto [status, took] = run_second();
  EXPECT_EQ(status, std::optional<int>(0)) << session_->error_output("second");
  EXPECT_GE(took, GIVE_UP_AFTER);
  EXPECT_LT(took, GIVE_UP_AFTER + 10s);
  EXPECT_TRUE(session_->windows_of(second_pid_).empty());
  EXPECT_EQ(published_pid(), first->pid());
}

}  // namespace
}  // namespace nuvra::e2e
