/*
 * Checks Child and run_command against real programs: a start that fails, environment edits,
 * standard output and descriptor 3 redirection, exit statuses, stop, and the kill on destruction.
 */
#include "rig/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/linux/file_descriptor.h"

namespace nuvra::rig {
namespace {

using namespace std::chrono_literals;

// Everything written to the pipe until its last writer closes it.
std::string drain(int fd) {
  std::string text = platform::read_to_end(fd);
  close(fd);
  return text;
}

TEST(ChildTest, AProgramThatCannotStartIsToldAndEndsWithMinusOne) {
  Child missing({"/nonexistent/nuvra-program"});
  EXPECT_FALSE(missing.started());
  EXPECT_EQ(missing.wait(), -1);
  EXPECT_EQ(run_command({"/nonexistent/nuvra-program"}).exit_code, -1);
  EXPECT_EQ(missing_programs({"sh", "nuvra-no-such-program"}),
            "not installed: nuvra-no-such-program");
}

TEST(ChildTest, GetsItsEnvironmentChangesOutputAndDescriptorThree) {
  // Set first so the bare "NUVRA_RIG_UNSET" change can be seen removing it;
  // `${NUVRA_RIG_UNSET-unset}` prints "unset" only when the variable is absent.
  ASSERT_EQ(setenv("NUVRA_RIG_UNSET", "present", 1), 0);
  int output[2];
  int extra[2];
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(extra, O_CLOEXEC), 0);
  Child child({"sh", "-c", "echo \"$NUVRA_RIG_SET:${NUVRA_RIG_UNSET-unset}\"; echo three >&3"},
              {.env = {"NUVRA_RIG_SET=one", "NUVRA_RIG_UNSET"},
               .stdout_fd = output[1],
               .keep_fd = extra[1]});
  // The parent's write ends must close, or drain would never see end-of-file.
  close(output[1]);
  close(extra[1]);
  EXPECT_EQ(drain(output[0]), "one:unset\n");
  EXPECT_EQ(drain(extra[0]), "three\n");
  EXPECT_EQ(child.wait_exit(10s), 0);
  // Output is captured even when the command ends with a nonzero status.
  EXPECT_EQ(run_command({"sh", "-c", "echo out; exit 3"}).output, "out\n");
  EXPECT_EQ(run_command({"sh", "-c", "exit 3"}).exit_code, 3);
  unsetenv("NUVRA_RIG_UNSET");
}

TEST(ChildTest, StopEndsAProgramAndNoneOutlivesItsChild) {
  Child stopped({"sleep", "30"});
  ASSERT_TRUE(stopped.running());
  stopped.stop(5s);
  EXPECT_FALSE(stopped.running());

  pid_t pid = 0;
  {
    Child dropped({"sleep", "30"});
    pid = dropped.pid();
    ASSERT_GT(pid, 0);
  }
  // The destructor killed and reaped the program; an unreaped zombie would still accept kill(pid,
  // 0), so ESRCH shows it was reaped.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace nuvra::rig
