/*
 * Runs programs by path with an argument vector and no shell, and finds executables among
 * candidate paths. run_process spawns the child with its output on a pipe, reads the pipe to the
 * end, then waits for the exit code.
 */
#include "platform/linux/tool_runner_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/file_descriptor.h"
#include "platform/linux/process_reaper.h"
#include "platform/linux/process_spawn.h"
#include "platform/os_error.h"

namespace nuvra::platform::linux_os {

std::string find_program(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates) {
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

Result<ProcessResult> run_process(const std::vector<std::string>& argv, bool merge_stderr) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return Error{os_error_text(errno)};

  const auto sink = ChildStream::onto(pipe_fds[1]);
  auto pid = spawn_process(
      argv, {ChildStream::null_device(), sink, merge_stderr ? sink : ChildStream::null_device()});
  // The parent's write end is closed before reading, or the read would never reach end of file.
  close(pipe_fds[1]);
  if (!pid) {
    close(pipe_fds[0]);
    return std::move(pid).take_error();
  }

  ProcessResult result;
  result.output = read_to_end(pipe_fds[0]);
  close(pipe_fds[0]);

  NUVRA_ASSIGN_OR_RETURN(result.exit_code, wait_for_exit(*pid));
  return result;
}

}  // namespace nuvra::platform::linux_os
