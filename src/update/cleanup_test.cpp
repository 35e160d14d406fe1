/*
 * Tests update-folder clean-up against a real scratch folder. The fixture adds a directory named
 * "elsewhere" that no prefix matches. make_folder fills each candidate with files at two depths.
 * Each test then runs list_directory, remove_update_folders, cleanup_updater_temp_dirs or
 * start_updater_cleanup and checks which paths are still on disk. The cases cover name matching, a
 * folder that cannot be removed, unreadable entries placed among readable ones, a missing
 * directory, the TMPDIR-selected temporary directory, and a refused thread.
 */
#include "update/cleanup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/os_error.h"
#include "rig/temp_folder.h"

namespace nuvra::update {
namespace {

namespace fs = std::filesystem;

class CleanupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty temp_, every path below would resolve against the working directory, so the
    // test stops first.
    ASSERT_FALSE(temp_.empty());
    fs::create_directories(temp_ / "elsewhere");
  }
  void make_folder(const std::string& name) {
    fs::create_directories(temp_ / name / "nested");
    std::ofstream(temp_ / name / "NUVRA-2.0.91-installer.exe") << "MZ";
    std::ofstream(temp_ / name / "nested" / "file") << "x";
  }
  rig::TempFolder folder_{"nuvra-cleanup"};
  // Members are initialized in declaration order, so folder_ exists before temp_ binds to its
  // path.
  const fs::path& temp_ = folder_.path();
};

TEST_F(CleanupTest, RemovesOnlyDirectoriesNamedLikeUpdateFolders) {
  struct Row {
    const char* name;
    enum { folder, file, link } kind;
    bool removed;
  };
  // The rows cover several cases. Removed rows: the mark with an empty tail, and non-UTF-8 bytes
  // after the mark (prefix and mark are compared as bytes). Kept rows: a differently cased prefix,
  // a prefix not at the start, "Updater" in another case, a missing dash, no trailing dash on the
  // mark, a plain file, and a link.
  const Row rows[] = {
      {"NUVRA-2.0.91-updater-AbC123", Row::folder, true},
      {"NUVRA-updater-x", Row::folder, true},
      {"NUVRA-2.0.91-rc.1-updater-", Row::folder, true},
      {"NUVRA-x-updater-\xff\xfe", Row::folder, true},
      {"NUVRA-2.0.91-updater-x", Row::file, false},
      {"NUVRA-2.0.92-updater-link", Row::link, false},
      {"nuvra-2.0.91-updater-x", Row::folder, false},
      {"OTHER-NUVRA-2.0.91-updater-x", Row::folder, false},
      {"NUVRA-2.0.91-installer", Row::folder, false},
      {"NUVRA-2.0.91-Updater-x", Row::folder, false},
      {"NUVRA2.0.91-updater-x", Row::folder, false},
      {"NUVRA-2.0.91-updater", Row::folder, false},
  };
  for (const Row& row : rows) {
    switch (row.kind) {
      case Row::folder:
        make_folder(row.name);
        break;
      case Row::file:
        std::ofstream(temp_ / row.name) << "keep";
        break;
      case Row::link:
        // The link points at "elsewhere". Following it during removal would delete "precious",
        // which is checked at the end.
        fs::create_directory_symlink(temp_ / "elsewhere", temp_ / row.name);
        break;
    }
  }
  std::ofstream(temp_ / "elsewhere" / "precious") << "keep";

  remove_update_folders(temp_, "NUVRA-");

  for (const Row& row : rows) {
    // symlink_status sees the link itself, so a link that is left in place counts as existing
    // whatever it points to.
    EXPECT_EQ(!fs::exists(fs::symlink_status(temp_ / row.name)), row.removed) << row.name;
  }
  EXPECT_TRUE(fs::exists(temp_ / "elsewhere" / "precious"));
}

TEST_F(CleanupTest, AFolderThatCannotGoDoesNotStopThePass) {
  make_folder("NUVRA-2.0.91-updater-busy");
  const fs::path stuck = temp_ / "NUVRA-2.0.91-updater-busy" / "nested";
  // A folder in use: as root a mount point (removing it fails with EBUSY), otherwise a
  // folder whose entries may not be removed.
  const bool mounted = geteuid() == 0;
  if (mounted) {
    ASSERT_EQ(system(("mount -t tmpfs nuvra-test '" + stuck.string() + "'").c_str()), 0);
    std::ofstream(stuck / "in-use") << "x";
  } else {
    // Without root, owner read and execute only on "nested" means its entries cannot be unlinked,
    // so the removal fails partway.
    fs::permissions(stuck, fs::perms::owner_read | fs::perms::owner_exec);
  }
  make_folder("NUVRA-2.0.92-updater-free");

  remove_update_folders(temp_, "NUVRA-");

  EXPECT_TRUE(fs::exists(stuck));
  // Both candidates are listed, so the free one going while the stuck one stays shows that one
  // failure does not end the pass.
  EXPECT_FALSE(fs::exists(temp_ / "NUVRA-2.0.92-updater-free"));
  if (mounted) {
    // The tmpfs is unmounted so the scratch folder can be deleted afterwards.
    EXPECT_EQ(system(("umount '" + stuck.string() + "'").c_str()), 0);
  }
}

// The standard listing ends at a failed read, so the failure is placed among the entries
// by hand: an error first, between and last.
TEST_F(CleanupTest, AnEntryThatCannotBeReadIsPassedOverAndThePassGoesOn) {
  make_folder("NUVRA-2.0.91-updater-a");
  make_folder("NUVRA-2.0.92-updater-b");
  const auto listed = list_directory(temp_);
  ASSERT_TRUE(listed);
  // Three entries: the two candidates plus "elsewhere".
  ASSERT_EQ(listed->size(), 3u);
  std::vector<ListedEntry> entries;
  for (const ListedEntry& entry : *listed) {
    ASSERT_TRUE(entry) << entry.error();
    // The order becomes error, entry, error, entry, error, entry, error: there is an error before
    // each real entry and one more at the end.
    entries.emplace_back(Error{"Input/output error (os error 5)"});
    entries.push_back(entry);
  }
  entries.emplace_back(Error{"Input/output error (os error 5)"});

  remove_update_folders(entries, "NUVRA-");

  EXPECT_FALSE(fs::exists(temp_ / "NUVRA-2.0.91-updater-a"));
  EXPECT_FALSE(fs::exists(temp_ / "NUVRA-2.0.92-updater-b"));
  EXPECT_TRUE(fs::exists(temp_ / "elsewhere"));
}

TEST_F(CleanupTest, ATemporaryDirectoryThatDoesNotExistIsNoListing) {
  EXPECT_FALSE(list_directory(temp_ / "missing"));
  remove_update_folders(temp_ / "missing", "NUVRA-");
  EXPECT_TRUE(fs::exists(temp_ / "elsewhere"));
}

TEST_F(CleanupTest, TheThreadsBodyWorksInTheUsersTemporaryDirectory) {
  make_folder("NUVRA-2.0.91-updater-old");
  make_folder("KEEP-2.0.91-updater-old");
  const char* before = std::getenv("TMPDIR");
  // The value is copied because setenv may invalidate the pointer getenv returned.
  const std::string saved = before != nullptr ? before : "";
  // On POSIX, temp_directory_path reads TMPDIR, which sends the thread body into the scratch
  // folder. The old value is restored afterwards.
  setenv("TMPDIR", temp_.c_str(), 1);
  cleanup_updater_temp_dirs("NUVRA-");
  if (before != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_FALSE(fs::exists(temp_ / "NUVRA-2.0.91-updater-old"));
  EXPECT_TRUE(fs::exists(temp_ / "KEEP-2.0.91-updater-old"));
}

TEST(UpdaterCleanupThread, ARefusedThreadEndsTheProcessWithTheSystemsText) {
  // The threadsafe style re-runs the test binary for the child instead of forking a process that
  // may already hold threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const platform::ThreadStarter refuse = [](std::function<void()>) -> std::thread {
    // This throws what std::thread throws when the system cannot start a thread.
    throw std::system_error(EAGAIN, std::generic_category());
  };
  // The exit code must be EXIT_FAILURE, and stderr must hold exactly the message with its newline.
  EXPECT_EXIT(start_updater_cleanup("NUVRA-", refuse), ::testing::ExitedWithCode(EXIT_FAILURE),
              ::testing::Eq("failed to spawn thread: " + platform::os_error_text(EAGAIN) + "\n"));
}

}  // namespace
}  // namespace nuvra::update
