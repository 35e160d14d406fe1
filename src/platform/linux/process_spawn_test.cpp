#include "platform/linux/process_spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/file_descriptor.h"
#include "platform/os_error.h"

namespace nuvra::platform::linux_os {
namespace {

struct Ended {
  int exit_code = -1;
  std::string output;
};

// Starts argv with `setup`, its standard output onto a pipe (and its standard error too
// when `merged`), and reads and reaps it to its end.
Ended run(const std::vector<std::string>& argv, SpawnSetup setup, bool merged = false) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2";
    return {};
  }
  setup.output = ChildStream::onto(pipe_fds[1]);
  if (merged) setup.error = setup.output;
  auto pid = spawn_process(argv, setup);
  close(pipe_fds[1]);
  Ended ended;
  if (!pid) {
    ADD_FAILURE() << pid.error();
    close(pipe_fds[0]);
    return ended;
  }
  ended.output = read_to_end(pipe_fds[0]);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(*pid, &status, 0);
  ended.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ended;
}

TEST(SpawnProcess, StandardStreamsGoWhereTheSetupSays) {
  // With its input from /dev/null, cat ends at once instead of reading the test's input.
  const std::vector<std::string> argv{"/bin/sh", "-c", "cat; echo out; echo err >&2"};
  SpawnSetup setup;
  setup.input = ChildStream::null_device();
  setup.error = ChildStream::null_device();
  EXPECT_EQ(run(argv, setup).output, "out\n");
  EXPECT_EQ(run(argv, setup, /*merged=*/true).output, "out\nerr\n");
}

TEST(SpawnProcess, ANewSessionAndALookUpInPath) {
  // Exit 0 when the shell leads its own session (field 6 of its stat is the session id).
  const std::vector<std::string> argv{"sh", "-c",
                                      R"sh(test "$(cut -d' ' -f6 /proc/$$/stat)" = $$)sh"};
  SpawnSetup setup;
  setup.search_path = true;
  EXPECT_EQ(run(argv, setup).exit_code, 1);
  setup.new_session = true;
  EXPECT_EQ(run(argv, setup).exit_code, 0);
}

TEST(SpawnProcess, AFailedStepStartsNothingAndSaysWhy) {
  SpawnSetup bad_descriptor;
  bad_descriptor.output = ChildStream::onto(-1);
  const struct {
    const char* name;
    std::vector<std::string> argv;
    SpawnSetup setup;
    int error;
  } rows[] = {
      {"a descriptor that cannot be duplicated", {"/bin/true"}, bad_descriptor, EBADF},
      {"a missing program", {"/nonexistent/program"}, {}, ENOENT},
      {"a bare name without the look-up", {"true"}, {}, ENOENT},
      {"no program", {}, {}, ENOENT},
  };
  for (const auto& row : rows) {
    auto pid = spawn_process(row.argv, row.setup);
    ASSERT_FALSE(pid) << row.name;
    EXPECT_EQ(pid.error(), os_error_text(row.error)) << row.name;
  }
}

}  // namespace
}  // namespace nuvra::platform::linux_os
