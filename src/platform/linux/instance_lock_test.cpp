/*
 * Tests the instance lock against a fresh temporary folder set as XDG_RUNTIME_DIR. A competing
 * instance is played by a forked child that reports through its exit code or a pipe. The cases
 * cover ownership, the id file format, takeover after the holder dies, and the refusal of a shared
 * folder.
 */
#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace nuvra::platform {
namespace {

constexpr std::string_view LOCK_NAME = "nuvra-test.instancia";

// Each test gets its own private runtime folder.
class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/nuvra-lock-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    // mkdtemp creates the folder with mode 0700, so it passes the privacy check and the lock is
    // made there.
    ASSERT_EQ(setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1), 0);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Runs `body` in a child process and returns its exit status.
  template <typename Body>
  static int in_child(Body body) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal yields -1, which no test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string folder_;
};

TEST_F(InstanceLockTest, FirstOpenOwnsAndOthersWait) {
  auto lock = open_instance_lock(LOCK_NAME);
  ASSERT_NE(lock, nullptr);
  EXPECT_TRUE(lock->owned());
  EXPECT_TRUE(std::filesystem::exists(folder_ + "/nuvra-test.instancia"));

  // Each return code from 10 to 13 names the first expectation the child found broken.
  const int other = in_child([] {
    auto second = open_instance_lock(LOCK_NAME);
    if (!second) return 10;
    if (second->owned()) return 11;
    if (second->acquire(std::chrono::milliseconds(0))) return 12;
    if (second->acquire(std::chrono::milliseconds(30))) return 13;
    return 0;
  });
  EXPECT_EQ(other, 0);
}

TEST_F(InstanceLockTest, PublishedPidIsReadByOthersAsFourLittleEndianBytes) {
  auto lock = open_instance_lock(LOCK_NAME);
  ASSERT_NE(lock, nullptr);
  EXPECT_FALSE(lock->read_pid().has_value());
  // The id is stored low byte first, which is checked below against the raw file bytes.
  lock->publish_pid(0x01020304);
  EXPECT_EQ(lock->read_pid(), 0x01020304u);
  std::ifstream file(folder_ + "/nuvra-test.instancia.pid", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(bytes, std::string("\x04\x03\x02\x01", 4));

  // Two bytes are too few for an id.
  std::ofstream(folder_ + "/nuvra-test.instancia.pid", std::ios::binary | std::ios::trunc) << "ab";
  EXPECT_FALSE(lock->read_pid().has_value());
}

TEST_F(InstanceLockTest, ALockWhoseOwnerDiedIsTaken) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    auto lock = open_instance_lock(LOCK_NAME);
    const char ok = lock && lock->owned() ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    // pause keeps the child, and with it the lock, alive until the parent kills it.
    pause();
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  close(ready[1]);
  ASSERT_EQ(ok, 'y');

  auto lock = open_instance_lock(LOCK_NAME);
  ASSERT_NE(lock, nullptr);
  EXPECT_FALSE(lock->owned());
  EXPECT_FALSE(lock->acquire(std::chrono::milliseconds(20)));
  // Killing the holder closes its descriptor, which releases the flock for the parent's retry.
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(lock->acquire(std::chrono::milliseconds(2'000)));
  EXPECT_TRUE(lock->owned());
}

TEST_F(InstanceLockTest, AFolderOpenToOthersIsNotUsed) {
  // Opened to group and others, the folder fails the privacy check, so the lock lands in a
  // fallback folder instead.
  ASSERT_EQ(chmod(folder_.c_str(), 0777), 0);
  auto lock = open_instance_lock(LOCK_NAME);
  // Whatever folder was chosen instead, it was not the shared one.
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/nuvra-test.instancia"));
  lock.reset();
  const std::string uid = std::to_string(geteuid());
  // Removes the lock file from whichever fallback folder was used.
  for (const std::string& fallback : {"/run/user/" + uid, "/tmp/nuvra-" + uid}) {
    std::filesystem::remove(fallback + "/nuvra-test.instancia");
  }
}

}  // namespace
}  // namespace nuvra::platform
