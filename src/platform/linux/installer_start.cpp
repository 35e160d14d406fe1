#include "platform/installer_start.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "platform/os_error.h"

extern char** environ;

namespace nuvra::platform {

Status start_installer(const InstallerLaunch& launch) {
  std::vector<char*> argv;
  argv.reserve(launch.arguments.size() + 2);
  argv.push_back(const_cast<char*>(launch.program.c_str()));
  for (const std::string& argument : launch.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  if (int failed = posix_spawnattr_init(&attributes); failed != 0) {
    return Error{os_error_text(failed)};
  }
  if (int failed = posix_spawn_file_actions_init(&actions); failed != 0) {
    posix_spawnattr_destroy(&attributes);
    return Error{os_error_text(failed)};
  }
  // Its own session, so it outlives this process and its terminal; no input from ours.
  int failed = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  if (failed == 0) {
    failed = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  pid_t child = 0;
  if (failed == 0) {
    failed = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return Error{os_error_text(failed)};
  // Reaped when it ends, should this process outlive it.
  std::thread([child] { waitpid(child, nullptr, 0); }).detach();
  return Ok{};
}

}  // namespace nuvra::platform
