// Instances of two different users never see each other (needs root to become another
// user).
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "instance/instance_guard.h"
#include "platform/instance_lock.h"
#include "rig/ci.h"

namespace nuvra::testing {
namespace {

TEST(InstanceUsers, AnotherUsersLockIsItsOwn) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) {
    NUVRA_RIG_SKIP_OR_FAIL("needs root and the user nobody");
  }
  // Both users resolve their folder the same way: no XDG_RUNTIME_DIR.
  unsetenv("XDG_RUNTIME_DIR");
  auto mine = platform::open_instance_lock(instance::INSTANCE_LOCK_NAME);
  ASSERT_NE(mine, nullptr);
  // The parent holds this lock for both children's checks until mine.reset().
  ASSERT_TRUE(mine->owned()) << "another instance of this user is running";

  const pid_t other = fork();
  if (other == 0) {
    // The group is dropped first, because once the uid is no longer root, setgid would be refused.
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(10);
    auto theirs = platform::open_instance_lock(instance::INSTANCE_LOCK_NAME);
    if (!theirs) _exit(11);
    // Exits 0 only when nobody owns its own lock; 10 and 11 mark which step failed.
    _exit(theirs->owned() ? 0 : 12);
  }
  int status = 0;
  waitpid(other, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's instance saw ours";

  const pid_t same = fork();
  if (same == 0) {
    auto again = platform::open_instance_lock(instance::INSTANCE_LOCK_NAME);
    // The same user, while the parent still holds the lock, must open it without owning it.
    _exit(again && !again->owned() ? 0 : 13);
  }
  waitpid(same, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a second instance of the same user was not stopped";

  // The lock is released before its files are removed; removing a path that does not exist is not
  // an error.
  mine.reset();
  const std::string folders[] = {"/run/user/0", "/tmp/nuvra-0",
                                 "/tmp/nuvra-" + std::to_string(nobody->pw_uid)};
  for (const std::string& folder : folders) {
    std::filesystem::remove(folder + "/" + std::string(instance::INSTANCE_LOCK_NAME));
  }
  std::filesystem::remove("/tmp/nuvra-" + std::to_string(nobody->pw_uid));
}

}  // namespace
}  // namespace nuvra::testing
