// The installer's start: ShellExecuteW runs a copy of the recording program under an
// installer's name, with arguments as the updater builds them.
#include "platform/installer_start.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "platform/windows/testing/recorded_tools.h"

namespace nuvra::platform {
namespace {

using namespace std::chrono_literals;

TEST(StartInstaller, StartsTheProgramWithEachArgumentIntact) {
  testing::RecordedTools tools("installer");
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  const auto installer = tools.folder() / "NUVRA-2.0.91-installer.exe";
  std::filesystem::copy_file(std::filesystem::path(system) / "route.exe", installer);

  const std::vector<std::string> arguments = {"/P",    "/UPDATE", "/R",       "/ARGS",
                                              "--x y", "a\"b",    "C:\\dir\\"};
  ASSERT_TRUE(start_installer({installer.string(), arguments}).ok());
  // It runs on its own; wait for its record.
  for (int i = 0; i < 100 && tools.starts().empty(); ++i) std::this_thread::sleep_for(50ms);
  std::vector<std::string> expected = {"NUVRA-2.0.91-INSTALLER"};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(tools.starts(), std::vector<std::vector<std::string>>{expected});
}

TEST(StartInstaller, MissingProgramFailsWithTheSystemText) {
  const Status started = start_installer({"C:\\nuvra-missing\\setup.exe", {"/P"}});
  ASSERT_FALSE(started.ok());
  EXPECT_NE(started.error().find(" (os error "), std::string::npos) << started.error();
}

}  // namespace
}  // namespace nuvra::platform
