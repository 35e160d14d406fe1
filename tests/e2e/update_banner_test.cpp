// The update banner in the real window: the real program (real embedded interface) in a
// private X session, inside a network namespace that holds the stand-in device API over
// pinned HTTPS (tests/e2e/service_stub.py). The page starts from the device's refresh token
// and loads the device configuration; when that offers a newer version, the home screen
// shows the banner. The proof is on screen: the banner's box, in its own surface colour
// over the darker background, across the top of the window, and absent from a run whose
// configuration offers nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "build_settings.h"
#include "e2e/road_service.h"

namespace nuvra::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* API_IP = "198.18.1.2";
constexpr const char* OFFERED_VERSION = "99.0.0";
// From the configuration's arrival to the banner on screen, on a loaded machine.
constexpr auto BANNER_LIMIT = 20s;
// How long a run without an offer is watched after its configuration arrived.
constexpr auto SETTLE = 3s;

// The banner's surface (#0F0E0D) as the software renderer paints it; the screen's own
// background (#0B0A09) is four steps darker in every channel.
bool is_banner_surface(std::uint32_t pixel) {
  const auto near = [](int value, int want) { return value >= want - 1 && value <= want + 1; };
  return near((pixel >> 16) & 0xff, 0x0F) && near((pixel >> 8) & 0xff, 0x0E) &&
         near(pixel & 0xff, 0x0D);
}

// The banner spans the home screen's width below its top margin; the status badge may
// cover its right end. So: a row in the top band of the window whose left half holds an
// unbroken run of the banner's surface, far longer than any glyph or the badge could
// paint.
bool shows_banner(const x_rig::XServer& x, ::Window window) {
  const auto rect = x.client_rect(window);
  if (!rect) return false;
  const x_rig::Rect band{rect->x, rect->y, rect->width / 2, std::min(rect->height, 240)};
  const auto pixels = x.capture(band);
  const int needed = std::max(200, band.width / 2);
  for (int row = 0; row < band.height; ++row) {
    int run = 0;
    for (int col = 0; col < band.width; ++col) {
      run =
          is_banner_surface(pixels[static_cast<std::size_t>(row) * band.width + col]) ? run + 1 : 0;
      if (run >= needed) return true;
    }
  }
  return false;
}

struct BannerRun {
  std::string name;
  bool offer_update = false;
};

// Starts the program against a stub that offers (or not) a newer version and reports
// whether the banner showed; the screenshot is kept as `<name>.ppm`.
void run_and_look(DesktopSession& session, const BannerRun& run, bool& shown) {
  const std::filesystem::path dir = session.folder() / run.name;
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(make_api_certificates(dir));

  rig::NetNamespace ns("banner");
  const NamespaceReaper reaper{ns};
  ASSERT_EQ(ns.sh(std::string("ip addr add ") + API_IP + "/32 dev lo"), 0);
  ns.write_hosts(std::string(API_IP) + " " + std::string(settings::API_HOST) + "\n");

  const std::filesystem::path log = dir / "service.log";
  std::vector<std::string> stub{
      "python3", NUVRA_SERVICE_STUB, (dir / "api.pem").string(), NUVRA_TEST_SERVICE_KEY,
      API_IP,    log.string()};
  if (run.offer_update) stub.insert(stub.end(), {"--offer-update", OFFERED_VERSION});
  rig::BackgroundProcess service(ns, stub);
  ASSERT_TRUE(rig::wait_for_tcp(ns, API_IP, 443, 10s)) << "the service stub did not start";

  rig::Child& program =
      session.launch(run.name, {"ip", "netns", "exec", ns.name(), NUVRA_ROAD_LAUNCH,
                                (dir / "ca.pem").string(), "banner-refresh-token"});
  const ::Window window = wait_for_titled_window(session, START_LIMIT);
  ASSERT_NE(window, 0u) << session.error_output(run.name);
  ASSERT_TRUE(session.wait_for_page(window, START_LIMIT)) << session.error_output(run.name);
  ASSERT_TRUE(rig::eventually(START_LIMIT,
                              [&] { return read_file(log).find("config ") != std::string::npos; }))
      << "service calls:\n"
      << read_file(log) << session.error_output(run.name);

  shown = rig::eventually(run.offer_update ? BANNER_LIMIT : SETTLE,
                          [&] { return shows_banner(session.x(), window); });
  save_screenshot(session.x(), window,
                  std::filesystem::path(NUVRA_ARTIFACTS) / (run.name + ".ppm"));
  program.stop(5s);
}

TEST(UpdateBanner, ShowsInTheRealWindowWhenTheConfigurationOffersANewerVersion) {
  NUVRA_RIG_REQUIRE_ROOT();
  if (const std::string why = why_road_cannot_run({}); !why.empty()) {
    NUVRA_RIG_SKIP_OR_FAIL(why);
  }
  std::unique_ptr<DesktopSession> session;
  NUVRA_E2E_START_SESSION(session);

  for (const BannerRun& run : {BannerRun{"update-banner", true}, BannerRun{"no-update", false}}) {
    SCOPED_TRACE(run.name);
    bool shown = false;
    run_and_look(*session, run, shown);
    if (HasFatalFailure()) return;
    EXPECT_EQ(shown, run.offer_update);
    // The next run looks for the window by its title alone.
    ASSERT_TRUE(
        rig::eventually(10s, [&] { return session->x().find_any_windows(WINDOW_TITLE).empty(); }));
  }
}

}  // namespace
}  // namespace nuvra::e2e
