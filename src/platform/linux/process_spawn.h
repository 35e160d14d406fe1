// Starting a program through posix_spawn, with every step's return code checked: one
// way for every process this layer starts on Linux.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/result.h"

namespace nuvra::platform::linux_os {

// Where one of the child's standard streams comes from.
struct ChildStream {
  enum class Kind { inherited, null_device, descriptor };
  Kind kind = Kind::inherited;
  int descriptor = -1;  // Kind::descriptor: duplicated onto the stream

  static ChildStream null_device() { return {Kind::null_device, -1}; }
  static ChildStream onto(int fd) { return {Kind::descriptor, fd}; }
};

struct SpawnSetup {
  ChildStream input;
  ChildStream output;
  ChildStream error;
  // A session of its own (setsid), so it outlives this process and its terminal.
  bool new_session = false;
  // argv[0] may be a bare name, looked up in PATH; otherwise it is a path.
  bool search_path = false;
};

// Starts argv[0] with argv and this process's environment, without waiting. The caller
// reaps the returned process. Fails with the system's text (os_error_text) of the first
// step that fails, and then no process was started.
Result<pid_t> spawn_process(const std::vector<std::string>& argv, const SpawnSetup& setup = {});

}  // namespace nuvra::platform::linux_os
