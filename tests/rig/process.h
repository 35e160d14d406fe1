// Starting programs from tests and benchmarks: the one launcher of the rig.
//
// A Child is killed (SIGKILL) and reaped on destruction if still running, and killed by
// the kernel when the thread that started it ends first, so nothing outlives a test that
// crashes. Each runs in its own process group, so a Ctrl-C meant for the test never
// reaches it twice. A program that cannot be started (not found, not executable) is told
// on standard error and behaves as one that ended at once with exit status -1.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace nuvra::rig {

struct ChildOptions {
  // Changes to the current environment: "NAME=value" sets, "NAME" alone unsets.
  std::vector<std::string> env;
  // Standard error is appended to this file when given, else inherited.
  std::string stderr_path;
  // The program's standard output when not -1, else inherited.
  int stdout_fd = -1;
  // Handed to the program as descriptor 3 when not -1.
  int keep_fd = -1;
};

class Child {
 public:
  // Starts argv (PATH is searched).
  explicit Child(const std::vector<std::string>& argv, const ChildOptions& options = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // -1 when the program could not be started.
  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  // The exit status once the program has ended within `limit`; -1 for a signal. Nothing
  // when it still runs (or was reaped before).
  std::optional<int> wait_exit(std::chrono::milliseconds limit);
  // Waits as long as it takes; the exit status, -1 for a signal or a failed start.
  int wait();
  // True while the program has not ended (does not reap it).
  bool running() const;
  // SIGTERM, then SIGKILL when it has not ended within `grace`; reaps it.
  void stop(std::chrono::milliseconds grace);
  // SIGKILL now, and reaps it.
  void kill_now();
  // What the program used (peak resident set, CPU time), once it has been reaped.
  const rusage& usage() const { return usage_; }

 private:
  // Reaps the program if it has ended (or waits for it when `block`); true once reaped.
  bool reap(bool block);

  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
  rusage usage_{};
};

// Output and exit status of a finished command.
struct CommandResult {
  int exit_code = -1;  // -1 when the command could not be run or was killed by a signal
  std::string output;  // standard output; standard error is passed through to the test log
};

// Runs argv (PATH is searched) and waits for it.
CommandResult run_command(const std::vector<std::string>& argv);

// Empty when every program named is on PATH; otherwise "not installed: " and which are not.
std::string missing_programs(std::initializer_list<const char*> programs);

}  // namespace nuvra::rig
