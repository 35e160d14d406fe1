// update_install from the page of the real interface, in a real window under Xvfb, against
// the HTTPS update server in its namespace: the window process (the driver, in the client
// namespace) ends with status 0 in the recorded installer start, after the page has seen
// every progress event in order, and a second call made meanwhile was refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rig/ci.h"
#include "rig/temp_folder.h"
#include "rig/x_server.h"
#include "update/event_checks.h"
#include "update/update_rig.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

TEST(UpdateWindowTest, ThePagesUpdateEndsInTheInstallerStartAndAnExitWithZero) {
  std::string why_not;
  const auto rig = nuvra::update_test::UpdateRig::start(why_not);
  if (!rig) NUVRA_RIG_SKIP_OR_FAIL(why_not);
  const auto display = nuvra::x_rig::XServer::start({}, why_not);
  if (!display) NUVRA_RIG_SKIP_OR_FAIL(why_not);

  const nuvra::rig::TempFolder session("nuvra-update-window");
  const fs::path& folder = session.path();
  for (const char* sub : {"run", "home", "data", "cache", "config", "tmp"}) {
    fs::create_directories(folder / sub);
    fs::permissions(folder / sub, fs::perms::owner_all);
  }
  std::string installer = "MZ";
  for (std::size_t i = 2; i < 2'000'000; ++i) installer += static_cast<char>(i * 131 >> 3);
  rig->offer("window", "2.0.91", std::string(nuvra::update_test::UPDATE_DOWNLOADS) + "setup.exe",
             rig->publish("setup.exe", installer));

  const std::string f = folder.string();
  std::vector<std::string> argv = {
      "env", "DISPLAY=" + display->display_name(), "XDG_RUNTIME_DIR=" + f + "/run",
      "HOME=" + f + "/home", "XDG_DATA_HOME=" + f + "/data", "XDG_CACHE_HOME=" + f + "/cache",
      "XDG_CONFIG_HOME=" + f + "/config", "TMPDIR=" + f + "/tmp",
      // No session bus: nothing reaches a developer's keyring or starts a bus.
      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + f + "/no-bus", "NO_AT_BRIDGE=1",
      NUVRA_UPDATE_WINDOW_DRIVER};
  for (std::string& arg : rig->driver_args("window")) argv.push_back(std::move(arg));
  argv.insert(argv.end(), {"--arg", "--from-test"});
  const auto result = rig->client().run(argv);

  ASSERT_EQ(result.exit_code, 0) << result.output;
  const json seen = json::parse(result.output, nullptr, false);
  ASSERT_TRUE(seen.is_object()) << result.output;
  const auto downloads =
      nuvra::update_test::check_events(seen["events"], installer.size(), true, true);
  EXPECT_GT(downloads.size(), 10u);
  EXPECT_EQ(seen["second"].dump(), R"({"resolved":false,"error":"ocupado"})");
  EXPECT_FALSE(seen.contains("first")) << "the first call was answered: " << seen["first"].dump();

  ASSERT_EQ(seen["launches"].size(), 1u) << seen.dump();
  const std::string program = seen["launches"][0]["program"];
  EXPECT_TRUE(program.starts_with(f + "/tmp/NUVRA-2.0.91-updater-")) << program;
  EXPECT_TRUE(program.ends_with("/NUVRA-2.0.91-installer.exe")) << program;
  EXPECT_EQ(seen["launches"][0]["arguments"],
            json::array({"/P", "/UPDATE", "/R", "/ARGS", "--from-test"}));
  EXPECT_EQ(nuvra::update_test::read_file(program), installer);
}

}  // namespace

namespace {

// The real program clears the folders earlier updates left in its temporary directory
// once its window is up, and leaves everything else; the VPN helper mode never does.
TEST(UpdateCleanupAtStart, TheWindowProcessRemovesLeftoverUpdateFolders) {
  std::string why_not;
  const auto display = nuvra::x_rig::XServer::start({}, why_not);
  if (!display) NUVRA_RIG_SKIP_OR_FAIL(why_not);
  const nuvra::rig::TempFolder session("nuvra-update-cleanup");
  const fs::path& folder = session.path();
  for (const char* sub : {"run", "home", "data", "cache", "config", "tmp"}) {
    fs::create_directories(folder / sub);
    fs::permissions(folder / sub, fs::perms::owner_all);
  }
  const fs::path tmp = folder / "tmp";
  for (const char* name : {"NUVRA-2.0.91-updater-AbC123", "NUVRA-updater-x",
                           "nuvra-2.0.91-updater-x", "OTHER-NUVRA-2.0.91-updater-x"}) {
    fs::create_directories(tmp / name);
    std::ofstream(tmp / name / "NUVRA-2.0.91-installer.exe") << "MZ";
  }
  std::ofstream(tmp / "NUVRA-2.0.91-updater-file") << "a file";

  const std::string f = folder.string();
  const std::vector<std::string> environment = {
      "DISPLAY=" + display->display_name(),
      "WAYLAND_DISPLAY",
      "XDG_RUNTIME_DIR=" + f + "/run",
      "HOME=" + f + "/home",
      "XDG_DATA_HOME=" + f + "/data",
      "XDG_CACHE_HOME=" + f + "/cache",
      "XDG_CONFIG_HOME=" + f + "/config",
      "TMPDIR=" + tmp.string(),
      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + f + "/no-bus",
      "NO_AT_BRIDGE=1",
      "UBSAN_OPTIONS=suppressions=" NUVRA_UBSAN_SUPPRESSIONS,
      "LSAN_OPTIONS=suppressions=" NUVRA_LSAN_SUPPRESSIONS};

  // Helper mode with nobody to connect to: it ends without touching the folder.
  nuvra::rig::Child helper({NUVRA_REAL_PROGRAM, "--vpn-helper", "1", "0"},
                           {.env = environment, .stderr_path = f + "/helper.stderr"});
  EXPECT_TRUE(helper.wait_exit(std::chrono::seconds(60)).has_value());
  EXPECT_TRUE(fs::exists(tmp / "NUVRA-2.0.91-updater-AbC123"));

  nuvra::rig::Child window({NUVRA_REAL_PROGRAM},
                           {.env = environment, .stderr_path = f + "/window.stderr"});
  EXPECT_TRUE(nuvra::rig::eventually(std::chrono::seconds(60), [&] {
    return !fs::exists(tmp / "NUVRA-2.0.91-updater-AbC123") && !fs::exists(tmp / "NUVRA-updater-x");
  })) << "the leftover update folders are still there";
  EXPECT_TRUE(fs::exists(tmp / "nuvra-2.0.91-updater-x"));
  EXPECT_TRUE(fs::exists(tmp / "OTHER-NUVRA-2.0.91-updater-x"));
  EXPECT_TRUE(fs::is_regular_file(tmp / "NUVRA-2.0.91-updater-file"));
  EXPECT_TRUE(window.running());
  window.stop(std::chrono::seconds(5));
}

}  // namespace
