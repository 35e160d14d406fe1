/*
 * Tests make_update_folder and write_installer in a scratch folder. It checks twenty distinct,
 * pattern-named, owner-only folders and refusal of unusable temporary directories. It also checks
 * that runs are written in order and that an unopenable path fails as installer_io.
 */
#include "update/install_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "rig/temp_folder.h"

namespace nuvra::update {
namespace {

namespace fs = std::filesystem;

class InstallFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(temp_.empty()); }
  rig::TempFolder folder_{"nuvra-folder"};
  const fs::path& temp_ = folder_.path();
};

TEST_F(InstallFolderTest, EachUpdateGetsANewPrivateFolder) {
  std::set<fs::path> made;
  for (int i = 0; i < 20; ++i) {
    auto folder = make_update_folder(temp_, "NUVRA", "2.0.91");
    ASSERT_TRUE(folder);
    const fs::path& path = *folder;
    EXPECT_EQ(path.parent_path(), temp_);
    EXPECT_TRUE(std::regex_match(path.filename().string(),
                                 std::regex("NUVRA-2\\.0\\.91-updater-[A-Za-z0-9]{12}")))
        << path;
    // Masking with perms::all compares only permission bits. Owner read, write and execute must be
    // set, and nothing for group or others.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
    // insert reports false for a path already made, so a repeated name fails here.
    EXPECT_TRUE(made.insert(path).second);
  }
}

TEST_F(InstallFolderTest, NoFolderWithoutAUsableTemporaryDirectory) {
  // The missing directory fails on creation, while the empty and relative paths fail the
  // absoluteness check first.
  for (const fs::path& unusable : {temp_ / "missing", fs::path(), fs::path("relative")}) {
    const auto folder = make_update_folder(unusable, "NUVRA", "2.0.91");
    ASSERT_FALSE(folder) << unusable;
    EXPECT_EQ(folder.error(), UpdateFailure::temp_folder) << unusable;
  }
  // No "relative" folder may appear in the working directory.
  EXPECT_FALSE(fs::exists("relative"));
}

TEST_F(InstallFolderTest, WritesTheRunsInOrderOrFailsAsAnInstallerFailure) {
  const std::vector<std::uint8_t> a = {'M', 'Z', 1}, b = {2, 3};
  const fs::path file = temp_ / "NUVRA-2.0.91-installer.exe";
  EXPECT_TRUE(write_installer(file, {a, b}));
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), std::string("MZ\x01\x02\x03", 5));
  // The parent directory does not exist, so the file cannot be opened.
  const auto unwritable = write_installer(temp_ / "missing" / "x.exe", {a});
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error(), UpdateFailure::installer_io);
}

}  // namespace
}  // namespace nuvra::update
