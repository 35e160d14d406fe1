// The real program under a private X server with a window manager: the window appears
// only at its fitted size, zoomed, with its page rendered under the content-security
// policy; maximising turns into full screen; closing ends the process with status 0.
//
// The fixture program is the real entry point built over a fixture interface
// (fixture/index.html): its inline script is listed in the page's policy and paints the
// page green only when an inserted inline script and an inline event handler, neither
// listed, did not run (red when they did; blue when the listed script itself never ran).
// A 640-pixel-wide magenta ruler shows the zoom in physical pixels, and a cyan bar 20
// pixels wide per start (counted in localStorage) shows the page's data kept.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "rig/temp_folder.h"
#include "rig/x_server.h"

namespace nuvra::window_test {
namespace {

using namespace x_rig;
using rig::Child;
using rig::eventually;

using namespace std::chrono_literals;

constexpr int SCREEN_WIDTH = 1700;
constexpr int SCREEN_HEIGHT = 1000;
constexpr std::uint32_t GREEN = 0x00ff00;
constexpr std::uint32_t MAGENTA = 0xff00ff;
constexpr std::uint32_t CYAN = 0x00ffff;
// Start-up under the sanitizers with software rendering can take several seconds.
constexpr auto START_LIMIT = 60s;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (missing_prerequisites().empty()) server_ = new XServer(SCREEN_WIDTH, SCREEN_HEIGHT);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    const std::string missing = missing_prerequisites();
    if (!missing.empty()) {
      NUVRA_RIG_SKIP_OR_FAIL("window tests need Xvfb and openbox: " << missing);
    }
    folder_.emplace("nuvra-window");
    ASSERT_FALSE(home().empty());
  }

  void TearDown() override {
    program_.reset();
    // WebKit's helper processes can still be tidying their storage as they end, so entries
    // may vanish while the folder is removed; the removal ignores that.
    folder_.reset();
  }

  void start(const char* program) {
    program_ = std::make_unique<Child>(
        std::vector<std::string>{program},
        rig::ChildOptions{
            .env = {"DISPLAY=" + server_->display_name(), "WAYLAND_DISPLAY",
                    "HOME=" + home().string(), "XDG_DATA_HOME=" + (home() / "data").string(),
                    "XDG_CACHE_HOME=" + (home() / "cache").string(),
                    // The single-instance lock lives here: tests running side
                    // by side must not find each other's program.
                    "XDG_RUNTIME_DIR=" + home().string(),
                    "LSAN_OPTIONS=suppressions=" NUVRA_WINDOW_LSAN_SUPPRESSIONS
                    ":print_suppressions=0:fast_unwind_on_malloc=0"},
            .stderr_path = stderr_path()});
  }

  // The program's home, data, cache and runtime folder.
  const std::filesystem::path& home() const { return folder_->path(); }
  std::filesystem::path stderr_path() const { return home() / "stderr.txt"; }

  // Waits for the program's window to be visible, recording the client size of every
  // visible "NUVRA" window seen from the start.
  ::Window wait_for_window(std::set<std::pair<int, int>>* sizes_seen) {
    ::Window found = 0;
    eventually(START_LIMIT, [&] {
      for (::Window window : server_->find_windows("NUVRA")) {
        if (!server_->is_viewable(window)) continue;
        if (auto rect = server_->client_rect(window)) {
          sizes_seen->insert({rect->width, rect->height});
          found = window;
        }
      }
      return found != 0;
    });
    return found;
  }

  std::uint32_t pixel_in(::Window window, int x, int y) const {
    auto rect = server_->client_rect(window);
    if (!rect) return 0;
    auto pixels = server_->capture({rect->x + x, rect->y + y, 1, 1});
    return pixels.empty() ? 0 : pixels[0];
  }

  // Physical width of the magenta ruler at the left of the client area.
  int ruler_width(::Window window) const {
    auto rect = server_->client_rect(window);
    if (!rect) return -1;
    auto row = server_->capture({rect->x, rect->y + rect->height / 2, rect->width, 1});
    int width = 0;
    while (width < static_cast<int>(row.size()) && row[width] == MAGENTA) ++width;
    return width;
  }

  // Physical width of the cyan bar near the bottom of the client area.
  int visits_width(::Window window) const {
    auto rect = server_->client_rect(window);
    if (!rect) return -1;
    auto row = server_->capture({rect->x, rect->y + rect->height - 10, rect->width, 1});
    return static_cast<int>(std::count(row.begin(), row.end(), CYAN));
  }

  bool page_green(::Window window) const {
    auto rect = server_->client_rect(window);
    return rect && pixel_in(window, rect->width - 50, rect->height / 2) == GREEN;
  }

  static XServer* server_;
  std::optional<rig::TempFolder> folder_;
  std::unique_ptr<Child> program_;
};

XServer* WindowTest::server_ = nullptr;

TEST_F(WindowTest, AppearsOnlyAtItsFittedSizeZoomedWithThePolicyEnforced) {
  start(NUVRA_FIXTURE_PROGRAM);
  std::set<std::pair<int, int>> sizes;
  const ::Window window = wait_for_window(&sizes);
  ASSERT_NE(window, 0u) << read_file(stderr_path());

  // Green: the listed script ran and both unlisted ones were blocked.
  EXPECT_TRUE(eventually(START_LIMIT,
                         [&] {
                           for (::Window w : server_->find_windows("NUVRA")) {
                             if (auto rect = server_->client_rect(w))
                               sizes.insert({rect->width, rect->height});
                           }
                           return page_green(window);
                         }))
      << "page pixel 0x" << std::hex << pixel_in(window, 1500, 450);
  EXPECT_THAT(sizes, ::testing::ElementsAre(std::pair{1600, 900}));

  // 1600×900 at scale 1 is zoom 1.25: 640 CSS pixels become 800.
  EXPECT_NEAR(ruler_width(window), 800, 1);

  auto rect = server_->client_rect(window);
  ASSERT_TRUE(rect.has_value());
  EXPECT_NEAR(rect->x + rect->width / 2, SCREEN_WIDTH / 2, 5);
  EXPECT_EQ(server_->icon_size(window), (std::pair<unsigned long, unsigned long>{48, 48}));

  // The border cannot be dragged; full screen stays possible.
  const auto actions = server_->atoms(window, "_NET_WM_ALLOWED_ACTIONS");
  EXPECT_THAT(actions, ::testing::Not(::testing::Contains("_NET_WM_ACTION_RESIZE")));
  EXPECT_THAT(actions, ::testing::Contains("_NET_WM_ACTION_FULLSCREEN"));
}

TEST_F(WindowTest, TheFixedSizeWindowIsNeverLeftMaximised) {
  start(NUVRA_FIXTURE_PROGRAM);
  std::set<std::pair<int, int>> sizes;
  const ::Window window = wait_for_window(&sizes);
  ASSERT_NE(window, 0u) << read_file(stderr_path());
  ASSERT_TRUE(eventually(START_LIMIT, [&] { return page_green(window); }));

  server_->request_maximize(window);
  // The window manager refuses to maximise a window the user may not resize; whatever
  // it does, the window must not stay maximised.
  EXPECT_FALSE(eventually(2s, [&] {
    auto state = server_->atoms(window, "_NET_WM_STATE");
    return std::find(state.begin(), state.end(), "_NET_WM_STATE_MAXIMIZED_VERT") != state.end();
  }));
}

TEST_F(WindowTest, MaximisingTurnsIntoFullScreenZoomedFromItsSize) {
  start(NUVRA_RESIZABLE_PROBE);
  std::set<std::pair<int, int>> sizes;
  const ::Window window = wait_for_window(&sizes);
  ASSERT_NE(window, 0u) << read_file(stderr_path());
  ASSERT_TRUE(eventually(START_LIMIT, [&] { return page_green(window); }));

  server_->request_maximize(window);
  auto full_screen = [&] {
    auto state = server_->atoms(window, "_NET_WM_STATE");
    auto rect = server_->client_rect(window);
    return std::find(state.begin(), state.end(), "_NET_WM_STATE_FULLSCREEN") != state.end() &&
           rect && rect->width == SCREEN_WIDTH && rect->height == SCREEN_HEIGHT;
  };
  ASSERT_TRUE(eventually(20s, full_screen));
  EXPECT_THAT(server_->atoms(window, "_NET_WM_STATE"),
              ::testing::Not(::testing::Contains("_NET_WM_STATE_MAXIMIZED_VERT")));
  // Zoom from the full-screen size: min(1700 / 1280, 1000 / 720) = 1.328125 → 850.
  EXPECT_TRUE(eventually(20s, [&] { return ruler_width(window) == 850; }))
      << "ruler " << ruler_width(window);
}

TEST_F(WindowTest, ClosingEndsWithStatusZeroAndThePageDataSurvives) {
  for (int start_number = 1; start_number <= 2; ++start_number) {
    SCOPED_TRACE(start_number);
    start(NUVRA_FIXTURE_PROGRAM);
    std::set<std::pair<int, int>> sizes;
    const ::Window window = wait_for_window(&sizes);
    ASSERT_NE(window, 0u) << read_file(stderr_path());
    ASSERT_TRUE(eventually(START_LIMIT, [&] { return page_green(window); }));
    // 20 CSS pixels per start at zoom 1.25.
    EXPECT_EQ(visits_width(window), 25 * start_number);

    server_->request_close(window);
    EXPECT_EQ(program_->wait_exit(30s), std::optional<int>(0)) << read_file(stderr_path());
  }
}

#ifdef NUVRA_REAL_PROGRAM
TEST_F(WindowTest, TheRealInterfaceRendersInTheFittedWindow) {
  start(NUVRA_REAL_PROGRAM);
  std::set<std::pair<int, int>> sizes;
  const ::Window window = wait_for_window(&sizes);
  ASSERT_NE(window, 0u) << read_file(stderr_path());
  // A rendered page has text and shapes: many colours where a blank page has one.
  EXPECT_TRUE(eventually(START_LIMIT, [&] {
    auto rect = server_->client_rect(window);
    if (!rect) return false;
    auto pixels = server_->capture(*rect);
    return std::set<std::uint32_t>(pixels.begin(), pixels.end()).size() > 16;
  }));
  EXPECT_THAT(sizes, ::testing::ElementsAre(std::pair{1600, 900}));
}
#endif

TEST(NoDisplayTest, StartWithoutADisplayFailsWithAMessage) {
  const rig::TempFolder folder("nuvra-nodisplay");
  const std::filesystem::path& home = folder.path();
  ASSERT_FALSE(home.empty());
  Child program(
      {NUVRA_FIXTURE_PROGRAM},
      {.env = {"DISPLAY", "WAYLAND_DISPLAY", "HOME=" + home.string(),
               "XDG_DATA_HOME=" + (home / "data").string(),
               "XDG_CACHE_HOME=" + (home / "cache").string(), "XDG_RUNTIME_DIR=" + home.string()},
       .stderr_path = (home / "stderr.txt").string()});
  std::optional<int> status = program.wait_exit(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_THAT(read_file(home / "stderr.txt"),
              ::testing::StartsWith("erro ao iniciar o NUVRA desktop: "));
}

}  // namespace
}  // namespace nuvra::window_test
