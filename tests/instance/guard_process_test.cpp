// The guard between real processes on a real X server: a first instance in one child
// process, a later start in another.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "instance/instance_guard.h"
#include "instance/test_windows.h"
#include "platform/instance_window.h"
#include "rig/temp_folder.h"
#include "rig/x_server.h"

namespace nuvra::testing {
namespace {

using namespace std::chrono_literals;
using instance::GuardOutcome;

// Chooses the first instance's window: none leaves it holding only the lock; hidden and shown both
// create a window through make_test_window, which maps it only when the value is shown.
enum class FirstWindow { none, hidden, shown };

// Exit statuses of the later start.
constexpr int HANDED_OVER = 20;
// The later start exits with this only when ensure_single_instance returned proceed and the pid
// file then held its own id. A proceed with any other id in that file exits 3, and a child ended
// by a signal comes back from later_start as -1.
constexpr int BECAME_FIRST = 21;

// Each test gets an X server without a window manager and a fresh temporary folder as
// XDG_RUNTIME_DIR. Both forked children inherit that folder, so their lock and pid file land
// there.
class GuardProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why_not;
    x_ = x_rig::XServer::start({.window_manager = false}, why_not);
    if (!x_) {
      NUVRA_RIG_SKIP_OR_FAIL(why_not);
    }
    folder_.emplace("nuvra-guard-test");
    ASSERT_FALSE(folder_->path().empty());
    // Must be set before any fork, because both children read it, and later_start builds the pid
    // file's path from it.
    ASSERT_EQ(setenv("XDG_RUNTIME_DIR", folder_->path().c_str(), 1), 0);
  }
  void TearDown() override {
    // first_ is still -1 when start_first never ran. Otherwise the child is killed and reaped
    // here, so no lock holder outlives the test and its folder.
    if (first_ > 0) {
      kill(first_, SIGKILL);
      waitpid(first_, nullptr, 0);
    }
    folder_.reset();
  }

  // Starts the first instance and waits until it holds the lock (and has its window).
  void start_first(FirstWindow window) {
    // The child writes one byte only after it got proceed and made its window. If it exits first,
    // its write end closes and the parent's read returns 0, so the assertion fails instead of
    // hanging.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    first_ = fork();
    if (first_ == 0) {
      close(ready[0]);
      // Statuses 1, 2 and 3 tell the child's failures apart, but the parent sees only a missing
      // byte.
      if (instance::ensure_single_instance() != GuardOutcome::proceed) _exit(1);
      Display* display = XOpenDisplay(nullptr);
      if (display == nullptr) _exit(2);
      if (window != FirstWindow::none) {
        // The child's own pid goes into _NET_WM_PID, so first_window_viewable can match the window
        // against first_.
        make_test_window(display, static_cast<std::uint32_t>(getpid()), "NUVRA",
                         window == FirstWindow::shown);
      }
      const char ok = 'y';
      if (write(ready[1], &ok, 1) != 1) _exit(3);
      // The child never returns to the test runner. It holds the lock until TearDown or the killer
      // thread sends SIGKILL.
      for (;;) pause();
    }
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1) << "the first instance did not start";
    close(ready[0]);
  }

  // Runs a later start; returns its exit status and how long it took.
  static std::pair<int, std::chrono::milliseconds> later_start() {
    const auto started = std::chrono::steady_clock::now();
    const pid_t later = fork();
    if (later == 0) {
      const GuardOutcome outcome = instance::ensure_single_instance();
      if (outcome == GuardOutcome::exit) _exit(HANDED_OVER);
      // A new first instance publishes its own id.
      std::ifstream pid_file(
          std::string(getenv("XDG_RUNTIME_DIR")) + "/one.nuvratv.desktop.instancia.pid",
          std::ios::binary);
      unsigned char bytes[4] = {};
      pid_file.read(reinterpret_cast<char*>(bytes), 4);
      // Little-endian: bytes 0x39 0x30 0x00 0x00 give 12345. A missing or short file leaves all
      // four bytes zero, so published is 0 and the child exits 3.
      const auto published =
          static_cast<pid_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (bytes[3] << 24));
      _exit(published == getpid() ? BECAME_FIRST : 3);
    }
    int status = 0;
    waitpid(later, &status, 0);
    // The time includes the fork and the child's whole run, not just the guard call.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  started)};
  }

  bool first_window_viewable() const {
    auto desktop = platform::open_window_desktop();
    for (const auto& window : desktop->list_windows()) {
      // The first window with the first instance's pid and title decides; no match counts as not
      // viewable.
      if (window.pid == static_cast<std::uint32_t>(first_) && window.title == "NUVRA") {
        return window.visibility == platform::WindowVisibility::visible;
      }
    }
    return false;
  }

  std::unique_ptr<x_rig::XServer> x_;
  std::optional<rig::TempFolder> folder_;
  pid_t first_ = -1;
};

TEST_F(GuardProcessTest, AShownWindowIsRaisedAtOnce) {
  start_first(FirstWindow::shown);
  const auto [status, took] = later_start();
  EXPECT_EQ(status, HANDED_OVER);
  // A mapped window is handed over without waiting, well under the 2 s the hidden case takes.
  EXPECT_LT(took, 1500ms);
}

TEST_F(GuardProcessTest, AWindowLeftHiddenIsShownAfterTheGrace) {
  start_first(FirstWindow::hidden);
  const auto [status, took] = later_start();
  EXPECT_EQ(status, HANDED_OVER);
  // These bounds show that a window left unmapped is handed over only after a wait of 2 to 4 s,
  // and that it ends up mapped.
  EXPECT_GE(took, 2000ms);
  EXPECT_LT(took, 4000ms);
  EXPECT_TRUE(first_window_viewable());
}

TEST_F(GuardProcessTest, ALaterStartTakesOverWhenTheFirstInstanceDies) {
  start_first(FirstWindow::none);
  // The killer thread reads first_ through this and is joined before the checks. The later start
  // can become first only after the kill, hence the lower bound of 700 ms.
  std::thread killer([this] {
    std::this_thread::sleep_for(700ms);
    kill(first_, SIGKILL);
  });
  const auto [status, took] = later_start();
  killer.join();
  EXPECT_EQ(status, BECAME_FIRST);
  EXPECT_GE(took, 700ms);
  EXPECT_LT(took, 3000ms);
}

}  // namespace
}  // namespace nuvra::testing
