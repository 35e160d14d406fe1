// Starting a program with an argument vector (never a shell) and collecting its output.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace nuvra::platform::linux_os {

struct ProcessResult {
  int exit_code = 0;   // 128 + signal number when a signal ended it
  std::string output;  // raw standard output (with standard error when merged)
};

// Runs argv[0] (an absolute path) with standard input empty. Fails with the system's
// text when the program cannot be started or the wait for its end fails.
Result<ProcessResult> run_process(const std::vector<std::string>& argv, bool merge_stderr);

// The first of `candidates` that exists and is executable, or empty.
std::string find_program(const std::vector<std::string>& candidates);

}  // namespace nuvra::platform::linux_os
