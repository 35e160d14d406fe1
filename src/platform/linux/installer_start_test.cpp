/*
 * Checks that start_installer reports a failed start as the OS error text, and that a started
 * program gets its arguments verbatim while the call returns without waiting for it. Each test
 * works in its own temporary folder.
 */
#include "platform/installer_start.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/os_error.h"
#include "rig/temp_folder.h"

namespace nuvra::platform {
namespace {

namespace fs = std::filesystem;

class InstallerStartTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.empty()); }
  rig::TempFolder temp_{"nuvra-start"};
  const fs::path& folder_ = temp_.path();
};

TEST_F(InstallerStartTest, AWindowsInstallerCannotStartHere) {
  const fs::path installer = folder_ / "NUVRA-2.0.91-installer.exe";
  // The file is readable and writable but not executable, so the start fails with EACCES.
  std::ofstream(installer, std::ios::binary) << "MZ\x90";
  fs::permissions(installer, fs::perms::owner_read | fs::perms::owner_write);
  const Status nsis = start_installer({installer.string(), {"/P", "/UPDATE", "/R", "/ARGS"}});
  ASSERT_FALSE(nsis);
  EXPECT_EQ(nsis.error(), os_error_text(EACCES));

  // A bare name is looked up on PATH; with no such program there, the start fails with ENOENT.
  const Status msi = start_installer({"msiexec.exe", {"/i", installer.string(), "/passive"}});
  ASSERT_FALSE(msi);
  EXPECT_EQ(msi.error(), os_error_text(ENOENT));
}

TEST_F(InstallerStartTest, AProgramGetsEachArgumentAsItIsAndIsNotWaitedFor) {
  // The program records its arguments only after the test has seen the start return:
  // had the start waited for it, it would record "waited" instead.
  const fs::path program = folder_ / "record.sh";
  const fs::path go = folder_ / "go", record = folder_ / "arguments";
  // The script waits for the go file, giving up after 200 checks 0.05 s apart (about 10 s). It
  // writes to a .part file and then moves it into place, so the test never reads a half-written
  // record.
  std::ofstream(program) << "#!/bin/sh\n"
                         << "i=0; while [ ! -e '" << go.string() << "' ]; do\n"
                         << "  i=$((i+1)); [ $i -gt 200 ] && { echo waited > '" << record.string()
                         << "'; exit 1; }; sleep 0.05\ndone\n"
                         << "for a in \"$@\"; do printf '[%s]' \"$a\"; done > '" << record.string()
                         << ".part'\nmv '" << record.string() << ".part' '" << record.string()
                         << "'\n";
  fs::permissions(program, fs::perms::owner_all);

  // The arguments include a space, quotes, a shell substitution and an empty string; the expected
  // record shows each kept literally as one argument.
  ASSERT_TRUE(
      start_installer({program.string(), {"/i", "a b", "LAUNCHAPPARGS=\"x\"", "$(id)", ""}}));
  std::ofstream(go) << "";
  // Waits up to 1500 × 10 ms, about 15 s, for the script to finish writing.
  for (int i = 0; i < 1500 && !fs::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(record);
  std::stringstream seen;
  seen << in.rdbuf();
  EXPECT_EQ(seen.str(), "[/i][a b][LAUNCHAPPARGS=\"x\"][$(id)][]");
}

}  // namespace
}  // namespace nuvra::platform
