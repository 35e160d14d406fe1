/*
 * Checks the byte tests that tell the installer kinds apart, the exact names install modes accept,
 * and the file names and argument lists built for each kind.
 */
#include "update/installer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nuvra::update {
namespace {

// Narrows each int to one byte, so rows can be written with character literals and hex values
// alike.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
  return std::vector<std::uint8_t>(values.begin(), values.end());
}

TEST(InstallerKind, TheFirstBytesDecide) {
  struct Row {
    std::vector<std::uint8_t> first;
    std::optional<InstallerKind> kind;
  };
  // Two bytes "MZ" are enough for NSIS; the MSI magic needs all eight bytes, so seven bytes or a
  // wrong last byte give nothing, as do a zip header, lowercase "mz", one byte and no bytes.
  const Row rows[] = {
      {bytes({'M', 'Z'}), InstallerKind::nsis},
      {bytes({'M', 'Z', 0x90, 0, 3, 0, 0, 0}), InstallerKind::nsis},
      {bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}), InstallerKind::msi},
      {bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A}), std::nullopt},
      {bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE0}), std::nullopt},
      {bytes({'P', 'K', 3, 4}), std::nullopt},
      {bytes({'m', 'z'}), std::nullopt},
      {bytes({'M'}), std::nullopt},
      {bytes({}), std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(installer_kind(row.first), row.kind);
}

TEST(InstallMode, OnlyThePassiveModeIsKnown) {
  EXPECT_EQ(parse_install_mode("passive"), InstallMode::passive);
  // Empty, capitalised, other mode names and a trailing space are all refused.
  for (const char* name : {"", "Passive", "quiet", "basicUi", "passive "}) {
    EXPECT_EQ(parse_install_mode(name), std::nullopt) << name;
  }
}

TEST(InstallerLaunch, ArgumentListsAreBuiltAsData) {
  EXPECT_EQ(installer_file_name("NUVRA", "2.0.91", InstallerKind::nsis),
            "NUVRA-2.0.91-installer.exe");
  EXPECT_EQ(installer_file_name("NUVRA", "2.0.91-rc.1", InstallerKind::msi),
            "NUVRA-2.0.91-rc.1-installer.msi");

  // A path with a space checks that the program is kept as given, without quoting.
  const std::string exe =
      "C:\\Users\\Ana Maria\\AppData\\Local\\Temp\\NUVRA-2.0.91-updater-x\\"
      "NUVRA-2.0.91-installer.exe";
  auto nsis = nsis_launch(exe, {}, InstallMode::passive);
  EXPECT_EQ(nsis.program, exe);
  EXPECT_EQ(nsis.arguments, (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS"}));
  // Arguments containing spaces stay single list elements.
  nsis = nsis_launch(exe, {"--flag", "two words"}, InstallMode::passive);
  EXPECT_EQ(nsis.arguments,
            (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS", "--flag", "two words"}));

  const std::string msi = "C:\\Temp\\NUVRA-2.0.91-updater-x\\NUVRA-2.0.91-installer.msi";
  // The system root selects msiexec under System32.
  auto package = msi_launch(msi, {}, std::string("C:\\Windows"), InstallMode::passive);
  EXPECT_EQ(package.program, "C:\\Windows\\System32\\msiexec.exe");
  EXPECT_EQ(package.arguments, (std::vector<std::string>{"/i", msi, "/passive", "/promptrestart",
                                                         "AUTOLAUNCHAPP=True"}));
  ASSERT_TRUE(package.relaunch);
  EXPECT_EQ(package.relaunch->name, "LAUNCHAPPARGS");
  EXPECT_TRUE(package.relaunch->arguments.empty());
  package = msi_launch(msi, {"--a", "b c", "say \"hi\""}, std::nullopt, InstallMode::passive);
  EXPECT_EQ(package.program, "msiexec.exe");
  ASSERT_TRUE(package.relaunch);
  EXPECT_EQ(package.relaunch->arguments, (std::vector<std::string>{"--a", "b c", "say \"hi\""}));
  // Only the MSI launch carries a relaunch property.
  EXPECT_FALSE(nsis.relaunch);
}

}  // namespace
}  // namespace nuvra::update
