/*
 * Starts a private Xvfb display for tests and, if asked, openbox on it, then stops both and puts
 * DISPLAY back. start checks the tools, spawns Xvfb with a pipe on descriptor 3, reads the display
 * number Xvfb writes there, points DISPLAY at it, then spawns openbox and waits until it really
 * maps windows. The session keeps both pids and the earlier DISPLAY value, and its destructor uses
 * them in reverse order.
 */
#include "bridge/x_session.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace nuvra::testing {
namespace {

using namespace std::chrono_literals;

pid_t spawn(const std::vector<std::string>& argv, int keep_fd) {
  const pid_t child = fork();
  // The parent gets the child's pid here, or -1 when fork fails; only the child goes on.
  if (child != 0) return child;
  // The server goes with the test, even when the test dies without cleaning up.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // Xvfb is told "-displayfd 3", so the pipe's write end must sit at descriptor 3 in the child;
  // when it already is 3 there is nothing to move.
  if (keep_fd >= 0 && keep_fd != 3) {
    dup2(keep_fd, 3);
  }
  std::vector<char*> args;
  // execvp wants char* const[]; the strings in `argv` outlive the call, and a null entry must end
  // the list.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // Reached only when exec fails; _exit leaves the forked copy without running the parent's exit
  // handlers.
  _exit(127);
}

void stop(pid_t pid) {
  // The default -1 means "never started"; kill with 0 or -1 would signal a whole process group or
  // every process.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // The process gets 2 s to exit on SIGTERM, checked every 10 ms, before SIGKILL and a blocking
  // wait reap it.
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Reads the display number Xvfb writes to its -displayfd, at most `limit`.
std::optional<std::string> read_display_number(int fd, std::chrono::milliseconds limit) {
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd waiting{fd, POLLIN, 0};
    // The 50 ms poll keeps a silent pipe from blocking past the deadline.
    if (poll(&waiting, 1, 50) <= 0) continue;
    char c = 0;
    // End of file or an error means Xvfb exited before it wrote a full line.
    if (read(fd, &c, 1) != 1) return std::nullopt;
    // Digits build up until the newline: "99\n" gives "99", which start turns into ":99".
    if (c == '\n') return number.empty() ? std::nullopt : std::optional(number);
    number += c;
  }
  return std::nullopt;
}

// openbox announces itself before it handles map requests reliably; a map request made in
// that window of its start-up is never answered. Ready means: a probe window, mapped again
// every 100 ms, has become viewable.
bool window_manager_ready(const std::string& display, std::chrono::milliseconds limit) {
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) return false;
  const Window probe =
      XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0, 10, 10, 0, 0, 0);
  const Atom check = XInternAtom(connection, "_NET_SUPPORTING_WM_CHECK", False);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool ready = false;
  while (!ready && std::chrono::steady_clock::now() < deadline) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const bool announced =
        XGetWindowProperty(connection, DefaultRootWindow(connection), check, 0, 1, False,
                           AnyPropertyType, &type, &format, &count, &remaining, &data) == Success &&
        count > 0;
    if (data) XFree(data);
    if (announced) {
      XWindowAttributes attributes{};
      XGetWindowAttributes(connection, probe, &attributes);
      ready = attributes.map_state == IsViewable;
      // The map request is sent again on each round, since one made too early is lost; XSync sends
      // it and waits until the server has handled it.
      if (!ready) XMapWindow(connection, probe);
      XSync(connection, False);
    }
    if (!ready) std::this_thread::sleep_for(100ms);
  }
  XDestroyWindow(connection, probe);
  XCloseDisplay(connection);
  return ready;
}

}  // namespace

bool in_ci() {
  const char* ci = std::getenv("CI");
  // Only the exact value counts: "1" or "TRUE" give false.
  return ci != nullptr && std::string(ci) == "true";
}

std::unique_ptr<XSession> XSession::start(bool with_window_manager, std::string& why_not) {
  for (const char* tool : {"Xvfb", "openbox"}) {
    // openbox is checked only when a window manager was asked for.
    if (!with_window_manager && std::string(tool) == "openbox") continue;
    const std::string probe = std::string("command -v ") + tool + " >/dev/null 2>&1";
    if (std::system(probe.c_str()) != 0) {
      why_not = std::string(tool) + " is not installed";
      return nullptr;
    }
  }
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    why_not = "pipe failed";
    return nullptr;
  }
  std::unique_ptr<XSession> session(new XSession());
  session->server_ = spawn(
      {"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}, pipe_fds[1]);
  // The parent keeps only the read end, so Xvfb holds the sole write end and its exit ends the
  // read early.
  close(pipe_fds[1]);
  const auto number = read_display_number(pipe_fds[0], 10'000ms);
  close(pipe_fds[0]);
  if (!number) {
    why_not = "Xvfb did not report a display within 10 s";
    return nullptr;
  }
  session->display_ = ":" + *number;
  if (const char* previous = std::getenv("DISPLAY")) session->previous_display_ = previous;
  // Set before openbox is spawned, so openbox inherits the new display.
  setenv("DISPLAY", session->display_.c_str(), 1);
  if (with_window_manager) {
    session->window_manager_ = spawn({"openbox"}, -1);
    if (!window_manager_ready(session->display_, 10'000ms)) {
      why_not = "openbox did not start within 10 s";
      // Returning drops `session`, whose destructor stops Xvfb and openbox.
      return nullptr;
    }
  }
  return session;
}

XSession::~XSession() {
  // openbox goes before the server it is connected to.
  stop(window_manager_);
  stop(server_);
  if (previous_display_) {
    setenv("DISPLAY", previous_display_->c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

}  // namespace nuvra::testing
