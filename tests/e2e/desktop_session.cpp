/*
 * Gives each end-to-end test the real program in a session of its own: a private X server with a
 * window manager, and fresh run, home, data, cache and config folders under a temporary folder.
 * start builds the display and folders; launch runs the program with its environment pointed at
 * them and its standard error in a file; the wait helpers poll the X server for the program's
 * window and a rendered page. The session owns every started program, so they end with it.
 */
#include "e2e/desktop_session.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

namespace nuvra::e2e {

std::unique_ptr<DesktopSession> DesktopSession::start(std::string& why_not) {
  // An empty answer means all three programs were found.
  why_not = rig::missing_programs({"Xvfb", "openbox", "xdotool"});
  if (!why_not.empty()) return nullptr;
  std::unique_ptr<DesktopSession> session(new DesktopSession());
  session->x_ = x_rig::XServer::start(
      {.width = SCREEN_WIDTH, .height = SCREEN_HEIGHT, .window_manager = true}, why_not);
  if (!session->x_) return nullptr;
  // An empty path from the temporary folder is taken as failure to make it.
  session->temp_.emplace("nuvra-e2e");
  session->folder_ = session->temp_->path();
  if (session->folder_.empty()) {
    why_not = "cannot make a temporary folder";
    return nullptr;
  }
  for (const char* sub : {"run", "home", "data", "cache", "config"}) {
    // Each subfolder is made 0700 inside the new temporary folder; a failure here stops start.
    if (mkdir((session->folder_ / sub).c_str(), 0700) != 0) {
      why_not = std::string("cannot make the folder ") + sub;
      return nullptr;
    }
  }
  return session;
}

DesktopSession::~DesktopSession() {
  // Programs are stopped before the X server they draw on goes.
  programs_.clear();
  x_.reset();
}

std::string DesktopSession::program() {
  const char* other = std::getenv("NUVRA_E2E_PROGRAM");
  // An empty NUVRA_E2E_PROGRAM counts as unset and falls back to the build's own program.
  return other != nullptr && other[0] != '\0' ? other : NUVRA_REAL_PROGRAM;
}

rig::Child& DesktopSession::launch(const std::string& name,
                                   const std::vector<std::string>& wrapper) {
  const std::string f = folder_.string();
  // The wrapper comes first, so with wrapper {"valgrind"} argv becomes {"valgrind", program()}.
  std::vector<std::string> argv = wrapper;
  argv.push_back(program());
  programs_.push_back(std::make_unique<rig::Child>(
      argv,
      rig::ChildOptions{
          .env = {"DISPLAY=" + x_->display_name(), "WAYLAND_DISPLAY",
                  "XDG_RUNTIME_DIR=" + f + "/run", "HOME=" + f + "/home",
                  "XDG_DATA_HOME=" + f + "/data", "XDG_CACHE_HOME=" + f + "/cache",
                  "XDG_CONFIG_HOME=" + f + "/config",
                  // No session bus: nothing reaches a developer's keyring or starts a bus.
                  "DBUS_SESSION_BUS_ADDRESS=unix:path=" + f + "/no-bus", "NO_AT_BRIDGE=1",
                  // JavaScriptCore trips UBSan's vptr check in the sanitizer build; GTK and WebKit
                  // keep caches until exit.
                  "UBSAN_OPTIONS=suppressions=" NUVRA_UBSAN_SUPPRESSIONS ":print_stacktrace=1",
                  "LSAN_OPTIONS=suppressions=" NUVRA_LSAN_SUPPRESSIONS
                  ":print_suppressions=0:fast_unwind_on_malloc=0"},
          .stderr_path = f + "/" + name + ".stderr"}));
  // Each Child lives behind its own pointer, so this reference stays valid when later launches
  // grow the vector.
  return *programs_.back();
}

std::string DesktopSession::error_output(const std::string& name) const {
  std::ifstream in(folder_ / (name + ".stderr"));
  std::stringstream text;
  text << in.rdbuf();
  return "standard error of " + name + ":\n" + text.str();
}

::Window DesktopSession::wait_for_window(pid_t pid, std::chrono::milliseconds limit) {
  ::Window found = 0;
  rig::eventually(limit, [&] {
    // With several matching windows the last one in the list wins; the loop repeats until `limit`
    // runs out.
    for (::Window window : x_->find_windows(WINDOW_TITLE)) {
      if (x_->window_pid(window) == pid && x_->is_viewable(window)) found = window;
    }
    return found != 0;
  });
  return found;
}

std::vector<::Window> DesktopSession::windows_of(pid_t pid) const {
  std::vector<::Window> found;
  for (::Window window : x_->find_any_windows(WINDOW_TITLE)) {
    if (x_->window_pid(window) == pid) found.push_back(window);
  }
  return found;
}

bool DesktopSession::wait_for_page(::Window window, std::chrono::milliseconds limit) {
  return rig::eventually(limit, [&] {
    const auto rect = x_->client_rect(window);
    if (!rect) return false;
    const auto pixels = x_->capture(*rect);
    // More than 16 distinct pixel values counts as rendered: a white page with a grey border has 2
    // and keeps the wait going.
    return std::set<std::uint32_t>(pixels.begin(), pixels.end()).size() > 16;
  });
}

}  // namespace nuvra::e2e
